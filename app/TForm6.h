// TForm6: the update window, "网上升级". "检测升级" downloads the latest release's description
// ("update.ini", section "version": new, date, links1, size) from the update server and
// compares its version with the program's own; "开始下载" opens the release's link in the
// user's browser. Nothing is installed.
#pragma once

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace vm {

// The address of the release description (tests point it at a local server).
QString UpdateDescriptionUrl();
void SetUpdateServer(const QString &origin); // empty: the program's own server

// "update.ini": beside the settings file.
QString UpdateFilePath();

// Downloads url to file: true only for a complete 2xx body, which then replaces the file; on
// failure the file stays as it was. Runs a local event loop until done, at most the time
// limit (30 s; tests shorten it) for the whole download.
bool DownloadToFile(const QString &url, const QString &file);
void SetDownloadTimeLimit(int milliseconds);

// An http or https address with a host: the only links "开始下载" opens.
bool IsWebLink(const QString &link);

class TForm6 : public QDialog
{
    Q_OBJECT
public:
    explicit TForm6(QWidget *parent = nullptr);

    QString DownloadLink() const { return downloadLink_; }

public slots:
    void CheckClick(); // "检测升级"
    void DownloadClick(); // "开始下载"

protected:
    void showEvent(QShowEvent *event) override;

private:
    void SetStatus(const QString &text);
    void ShowOnly(const QString &line);

    const QString currentVersion_;
    QString downloadLink_;
    QLabel *lblStatus_;
    QPlainTextEdit *memInfo_;
    QProgressBar *progress_;
    QPushButton *btnCheck_, *btnDownload_, *btnReturn_;
};

} // namespace vm
