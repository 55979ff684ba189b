/*
 * Checks for a newer version and opens its download link. CheckClick downloads a description into
 * update.ini beside the settings, reads its [version] keys and compares "new" with the built-in
 * version; if they differ, it shows the details and enables the download button. DownloadClick
 * opens the stored link in the browser, but only if IsWebLink accepts it. DownloadToFile blocks in
 * a local event loop under a time limit; the server origin and the limit can be set beforehand,
 * from the main thread.
 */
#include "TForm6.h"

#include "MessageBoxes.h"
#include "ProgramFolders.h"
#include "ProgramVersion.h"
#include "Skins.h"
#include "SystemServices.h"
#include "catalogue/SettingsFile.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QTimer>
#include <QVBoxLayout>

namespace vm {

namespace {
const char kUpdateServer[] = "https://update.vidmarn.org";
// SetUpdateServer sets this origin; UpdateDescriptionUrl appends the description path to it.
QString gUpdateServer; // main thread only; empty: kUpdateServer
// The limit is read when a download starts and covers the whole download.
int gDownloadLimitMs = 30000; // main thread only
} // namespace

void SetDownloadTimeLimit(int milliseconds)
{
    gDownloadLimitMs = milliseconds;
}

bool IsWebLink(const QString &link)
{
    const QUrl url(link, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QStringLiteral("http") || scheme == QStringLiteral("https"))
        && !url.host().isEmpty();
}

QString UpdateDescriptionUrl()
{
    const QString origin
        = gUpdateServer.isEmpty() ? QString::fromLatin1(kUpdateServer) : gUpdateServer;
    return origin + QStringLiteral("/rovoda/vidmarn_pu.txt");
}

void SetUpdateServer(const QString &origin)
{
    gUpdateServer = origin;
}

// The file sits in the settings file's folder and is overwritten by each successful check.
QString UpdateFilePath()
{
    return QFileInfo(SettingsPath()).dir().filePath(QStringLiteral("update.ini"));
}

// The call is synchronous: the reply is deleted on return, before the network manager, because
// owner is declared after it. A timeout aborts the reply, which then reports an error, so the
// result is false.
bool DownloadToFile(const QString &url, const QString &file)
{
    QNetworkAccessManager network;
    QNetworkRequest request {QUrl(url)};
    QNetworkReply *reply = network.get(request);
    const std::unique_ptr<QNetworkReply> owner(reply);
    // The limit holds for the whole download, however steadily a slow server sends.
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, reply, &QNetworkReply::abort);
    limit.start(gDownloadLimitMs);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A reply that has already finished has already sent its finished signal, so exec would wait
    // for a signal that will not come again.
    if (!reply->isFinished()) {
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    // The request fails unless the status is 2xx; no status at all reads as 0 and fails too.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299) {
        return false;
    }
    const QByteArray body = reply->readAll();
    // A body shorter or longer than the declared Content-Length is refused, so a truncated
    // download never replaces update.ini.
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() != body.size()) {
        return false;
    }
    // If any step fails, commit is not reached and the old file stays as it was.
    QSaveFile out(file); // written beside, then renamed over the old file
    return out.open(QIODevice::WriteOnly) && out.write(body) == body.size() && out.commit();
}

TForm6::TForm6(QWidget *parent)
    : QDialog(parent), currentVersion_(QString::fromLatin1(kProgramVersion))
{
    setObjectName(QStringLiteral("Form6"));
    setWindowTitle(tr("网上升级"));
    setModal(true);
    setFixedSize(480, 400);
    auto *layout = new QVBoxLayout(this);
    for (const QString &line :
        {tr("软件更新步骤:"), tr("1.请确认您已经连接到网上,如果您设置了防火墙,必须允许程序通过."),
            tr("2.检测软件是否有新版本,如果有点击下载按钮."),
            tr("3.软件更新可能需要30秒--几分钟,这期间请您耐心等待...")}) {
        layout->addWidget(new QLabel(line, this));
    }
    lblStatus_ = new QLabel(tr("状态信息:"), this);
    lblStatus_->setObjectName(QStringLiteral("lblStatus"));
    layout->addWidget(lblStatus_);
    memInfo_ = new QPlainTextEdit(this);
    memInfo_->setObjectName(QStringLiteral("memInfo"));
    memInfo_->setReadOnly(true);
    layout->addWidget(memInfo_, 1);
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("pbUpdate"));
    progress_->setRange(0, 100);
    progress_->setTextVisible(true);
    layout->addWidget(progress_);
    auto *buttons = new QHBoxLayout;
    btnCheck_ = new QPushButton(tr("检测升级"), this);
    btnCheck_->setObjectName(QStringLiteral("btnCheck"));
    btnDownload_ = new QPushButton(tr("开始下载"), this);
    btnDownload_->setObjectName(QStringLiteral("btnDownload"));
    btnDownload_->setEnabled(false);
    btnReturn_ = new QPushButton(tr("返回"), this);
    btnReturn_->setObjectName(QStringLiteral("btnReturn"));
    buttons->addStretch();
    buttons->addWidget(btnCheck_);
    buttons->addWidget(btnDownload_);
    buttons->addWidget(btnReturn_);
    layout->addLayout(buttons);
    connect(btnCheck_, &QPushButton::clicked, this, &TForm6::CheckClick);
    connect(btnDownload_, &QPushButton::clicked, this, &TForm6::DownloadClick);
    connect(btnReturn_, &QPushButton::clicked, this, &QDialog::reject);
}

// Each opening starts fresh: the text is cleared, the status reset, the download button disabled
// and the progress set to zero.
void TForm6::showEvent(QShowEvent *event)
{
    ApplySkin(this, SettingsPath());
    memInfo_->clear();
    SetStatus(tr("状态信息:"));
    btnDownload_->setEnabled(false);
    progress_->setValue(0);
    QDialog::showEvent(event);
}

void TForm6::SetStatus(const QString &text)
{
    lblStatus_->setText(text);
}

void TForm6::ShowOnly(const QString &line)
{
    memInfo_->setPlainText(line);
}

void TForm6::CheckClick()
{
    progress_->setValue(0);
    SetStatus(tr("正在连接软件网站...."));
    ShowOnly(tr("正在连接软件网站,请您耐心等待...."));
    progress_->setValue(20);
    btnCheck_->setEnabled(false); // no second check while this one waits
    const QString file = UpdateFilePath();
    const bool downloaded = DownloadToFile(UpdateDescriptionUrl(), file);
    btnCheck_->setEnabled(true);
    if (!downloaded) {
        const QString failed = tr("连接失败!可能网络忙或没连接到网络...");
        SetStatus(failed);
        ShowOnly(failed);
        return;
    }
    progress_->setValue(50);
    SetStatus(tr("正在检测新版本的程序...."));
    const std::string path = file.toStdString();
    // IniRead's "Error" result reads as empty text.
    auto read = [&path](const char *key) {
        const std::string value = IniRead(path, "version", key);
        return value == "Error" ? QString() : QString::fromStdString(value);
    };
    const QString version = read("new");
    // Only an exact string match counts as up to date; any other value, even an empty one from a
    // missing key, is offered as a new version.
    if (version == currentVersion_) {
        const QString latest = tr("没有检测到新版本,现在使用的为最新版本!");
        SetStatus(latest);
        ShowOnly(latest);
        progress_->setValue(100);
        return;
    }
    memInfo_->clear();
    SetStatus(tr("发现新版本程序,您可以升级下载新版本。"));
    for (const QString &line : {tr("发现新版本程序...."), tr("软件名称:Vidmarn"),
             tr("最新版本:") + version, tr("更新日期:") + read("date"),
             tr("软件大小:") + read("size"), tr("下载链接:") + read("links1"), QString()}) {
        memInfo_->appendPlainText(line);
    }
    btnDownload_->setEnabled(true);
    // The link is kept for DownloadClick, which checks it before using it.
    downloadLink_ = read("links1");
    progress_->setValue(100);
    memInfo_->appendPlainText(tr(
        "检测完成,您可以点击<开始下载>按钮打开下载最新升级版本。推荐您使用（网际快车）软件下载。"));
}

void TForm6::DownloadClick()
{
    memInfo_->clear();
    if (!IsWebLink(downloadLink_)) {
        // Only web addresses go to the browser: never a local file or another scheme.
        ShowInformation(
            this, tr("提示"), tr("下载链接无效,只能打开http或https网址：") + downloadLink_);
        return;
    }
    OpenLink(downloadLink_);
}

} // namespace vm
