/*
 * Shows a fixed-size modal dialog of three groups of caption and value rows (file, video and
 * audio) and fills the values from the shared TMediaInfoTexts each time it is shown. The
 * constructor only creates the labels, keeping each value label in values_ in window order.
 * showEvent applies the skin, then FillLabels copies the texts in, strips trailing line breaks,
 * puts "无" in place of empty numbers, and finally cuts each label to its laid-out width, keeping
 * the whole text in a tooltip. ValueLabel finds a value label by the caption stored as its
 * accessible name.
 */
#include "TForm9.h"

#include "DialogButtons.h"
#include "ProgramFolders.h"
#include "Skins.h"

#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vm {

namespace {

QString Text(const std::string &text)
{
    return QString::fromStdString(text);
}

// Removes every trailing '\n' or '\r', so "12 MB\r\n" becomes "12 MB"; line breaks inside the text
// stay.
QString WithoutLineBreak(const std::string &text)
{
    QString shown = Text(text);
    while (shown.endsWith(QLatin1Char('\n')) || shown.endsWith(QLatin1Char('\r'))) {
        shown.chop(1);
    }
    return shown;
}

// A stream description, or "无" when there is none or the cut fell back to the report's start.
QString StreamText(const std::string &line)
{
    // compare(0, 9, …) checks only the first nine characters, so "File Name: a.mp4" shows "无",
    // while a shorter line that merely differs is shown as it is.
    return line.empty() || line.compare(0, 9, "File Name") == 0 ? TForm9::tr("无") : Text(line);
}

} // namespace

TForm9::TForm9(const TMediaInfoTexts &texts, QWidget *parent) : QDialog(parent), texts_(texts)
{
    setObjectName(QStringLiteral("Form9"));
    setWindowTitle(tr("视频信息提示"));
    setModal(true);
    setFixedSize(650, 455);
    // Fifteen rows in the fixed window: tight spacing, and every row at least a line high so
    // that none is squeezed.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(9, 6, 9, 9);
    layout->setSpacing(4);
    // Adds a titled group box to the window's column and returns its form, so rows appear in the
    // order the value calls come.
    auto group = [this, layout](const QString &title) {
        auto *box = new QGroupBox(title, this);
        auto *form = new QFormLayout(box);
        form->setLabelAlignment(Qt::AlignRight);
        form->setContentsMargins(9, 4, 9, 4);
        form->setVerticalSpacing(2);
        layout->addWidget(box);
        return form;
    };
    // Each value label is appended to values_ for the eliding pass, and its caption becomes its
    // accessible name so that ValueLabel can find it.
    auto value = [this](QFormLayout *form, const QString &caption) {
        auto *name = new QLabel(caption, this);
        name->setMinimumHeight(name->fontMetrics().height());
        auto *label = new QLabel(this);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // One line each, as wide as the window leaves: longer texts are cut when filled.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        label->setMinimumHeight(label->fontMetrics().height());
        label->setAccessibleName(caption);
        form->addRow(name, label);
        values_ << label;
        return label;
    };
    QFormLayout *file = group(tr("文件格式信息"));
    fileName_ = value(file, tr("文件名："));
    formatName_ = value(file, tr("文件格式："));
    duration_ = value(file, tr("播放时长："));
    fileSize_ = value(file, tr("文件大小："));
    bitRate_ = value(file, tr("比特率："));
    formatLongName_ = value(file, tr("文件格式全名："));
    extension_ = value(file, tr("文件扩展名："));
    QFormLayout *video = group(tr("视频格式信息"));
    resolution_ = value(video, tr("视频分辨率："));
    frameRate_ = value(video, tr("视频帧率："));
    videoKbps_ = value(video, tr("视频比特率："));
    videoLine_ = value(video, tr("视频流信息："));
    QFormLayout *audio = group(tr("音频格式信息"));
    sampleRate_ = value(audio, tr("音频采样率："));
    channels_ = value(audio, tr("音频声道："));
    audioKbps_ = value(audio, tr("音频比特率："));
    audioLine_ = value(audio, tr("音频流信息："));
    AddAcceptRow(this, layout);
}

// Searches every QLabel child, captions included, and returns the first whose accessible name
// equals the caption; nullptr when none matches.
QLabel *TForm9::ValueLabel(const QString &caption) const
{
    for (QLabel *label : findChildren<QLabel *>()) {
        if (label->accessibleName() == caption) {
            return label;
        }
    }
    return nullptr;
}

void TForm9::showEvent(QShowEvent *event)
{
    ApplySkin(this, SettingsPath());
    // Filled on every show, so changes to texts_ made since the last show appear.
    FillLabels();
    QDialog::showEvent(event);
}

void TForm9::FillLabels()
{
    // QFileInfo only splits the stored path: the label shows the name without its folder, and the
    // suffix gives the extension row.
    const QFileInfo name(Text(texts_.InfoFileName));
    fileName_->setText(name.fileName());
    formatName_->setText(Text(texts_.InfoFormatName));
    duration_->setText(Text(texts_.InfoDuration));
    // The cut texts may end in the report's line break, which a label would show.
    fileSize_->setText(WithoutLineBreak(texts_.InfoFileSize));
    bitRate_->setText(WithoutLineBreak(texts_.InfoBitRate));
    formatLongName_->setText(Text(texts_.InfoFormatLongName));
    const QString suffix = name.suffix();
    // "clip.mp4" gives ".mp4"; a name without a suffix leaves the row empty rather than showing a
    // lone dot.
    extension_->setText(suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
    const QString none = tr("无");
    // Empty text becomes "无"; otherwise the unit is appended, so "192" with "  kbps" shows "192
    // kbps".
    const auto number = [&none](const std::string &text, const QString &unit = {}) {
        return text.empty() ? none : Text(text) + unit;
    };
    // Both sides are needed: "1920" and "1080" show "1920*1080", and if either is empty the row
    // shows "无".
    resolution_->setText(texts_.InfoWidth.empty() || texts_.InfoHeight.empty()
            ? none
            : Text(texts_.InfoWidth) + QLatin1Char('*') + Text(texts_.InfoHeight));
    frameRate_->setText(number(texts_.InfoFrameRate));
    videoKbps_->setText(number(texts_.InfoVideoKbps, QStringLiteral("  kbps")));
    videoLine_->setText(StreamText(texts_.InfoVideoLine));
    sampleRate_->setText(number(texts_.InfoSampleRate));
    channels_->setText(number(texts_.InfoChannels));
    audioKbps_->setText(number(texts_.InfoAudioKbps, QStringLiteral("  kbps")));
    audioLine_->setText(StreamText(texts_.InfoAudioLine));
    // A text wider than its place is cut at the end on one line, whole in its tooltip.
    layout()->activate();
    for (QLabel *label : values_) {
        const QString whole = label->text();
        const QString shown
            = label->fontMetrics().elidedText(whole, Qt::ElideRight, label->contentsRect().width());
        label->setText(shown);
        // The tooltip is set only when the text was cut, and cleared otherwise, so a tooltip from
        // an earlier show does not linger.
        label->setToolTip(shown == whole ? QString() : whole);
    }
}

} // namespace vm
