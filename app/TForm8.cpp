/*
 * Builds the options window for one conversion and moves values between its controls and the
 * shared TConversionSettings. The constructor lays out the rows from top to bottom and connects
 * the controls last. Each show clears the controls, gets state_ and the lists for the current
 * FormatIndex, keeps a copy of the settings in opened_, and probes the source for its duration and
 * tracks through converter_. Confirming gathers the controls into a TOptionsChoice, restores
 * settings_ from opened_, and lets ApplyOptions check and apply the choice with state_. It then
 * adds loudness, tracks, subtitles and target size before accepting. A show must come before a
 * confirm, because opened_, state_, lists_ and the track entries are all filled there.
 */
#include "TForm8.h"

#include "FFmpegLoader/TFFmpegLoader.h"
#include "MessageBoxes.h"
#include "ProgramFolders.h"
#include "Skins.h"
#include "Translation.h"
#include "catalogue/AddFlow.h"
#include "catalogue/TargetSize.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace vm {

namespace {

void Fill(QComboBox *box, const TChoiceList &list)
{
    box->clear();
    // Each entry shows its translation and keeps the designed text, the stored value.
    for (const std::string &item : list.Items) {
        box->addItem(Shown(item), QString::fromStdString(item));
    }
    // Selected indexes Items, so the list's preselected entry becomes the current one.
    box->setCurrentIndex(list.Selected);
}

std::string TextOf(const QComboBox *box)
{
    // Reads the item data, which is the stored untranslated text, not the text shown; with no
    // current item the result is empty.
    return box->currentData().toString().toStdString();
}

QString TwoDigits(long long value)
{
    // Pads to at least two characters without cutting longer values: 5 gives 05 and 123 stays 123.
    return QString::number(value).rightJustified(2, QLatin1Char('0'));
}

} // namespace

// Puts the caption label at column and the box at column + 1 of the given row, so each call uses
// two grid columns.
QComboBox *TForm8::Combo(
    const char *name, const QString &caption, QGridLayout *grid, int row, int column)
{
    auto *box = new QComboBox(this);
    box->setObjectName(QString::fromLatin1(name));
    box->setMinimumWidth(190);
    grid->addWidget(new QLabel(caption, this), row, column);
    grid->addWidget(box, row, column + 1);
    return box;
}

TForm8::TForm8(TConversionSettings &settings, QWidget *parent)
    : QDialog(parent), settings_(settings)
{
    setObjectName(QStringLiteral("Form8"));
    setWindowTitle(tr("选项设置"));
    setModal(true);
    auto *layout = new QVBoxLayout(this);
    // Rows are added in call order, which is their top-to-bottom order. ConnectControls comes last
    // because it needs every control to exist.
    BuildSourceRow(layout);
    BuildEncoderRow(layout);
    BuildDetailGroups(layout);
    BuildScalingRow(layout);
    BuildAidGroup(layout);
    BuildClipGroup(layout);
    BuildButtonRow(layout);
    ConnectControls();
}

void TForm8::BuildSourceRow(QVBoxLayout *layout)
{
    auto *source = new QHBoxLayout;
    source->addWidget(new QLabel(tr("视频源："), this));
    edtSource_ = new QLineEdit(this);
    edtSource_->setObjectName(QStringLiteral("edtSource"));
    // The field is read-only because the source comes from the settings on each show; its text
    // also enables or disables the preview button.
    edtSource_->setReadOnly(true);
    source->addWidget(edtSource_);
    layout->addLayout(source);
}

void TForm8::BuildEncoderRow(QVBoxLayout *layout)
{
    auto *top = new QGridLayout;
    cboVideoCodec_ = Combo("cboVideoCodec", tr("视频编码器："), top, 0, 0);
    cboAudioCodec_ = Combo("cboAudioCodec", tr("音频编码器："), top, 0, 2);
    layout->addLayout(top);
}

// The video group (bit rate, size, rate, picture filters) beside the audio group.
void TForm8::BuildDetailGroups(QVBoxLayout *layout)
{
    auto *videoGroup = new QGroupBox(tr("视频编码详细设置"), this);
    auto *video = new QGridLayout(videoGroup);
    cboVideoBitrate_ = Combo("cboVideoBitrate", tr("视频比特率："), video, 0, 0);
    cboFrameSize_ = Combo("cboFrameSize", tr("视频分辨率："), video, 1, 0);
    cboFrameRate_ = Combo("cboFrameRate", tr("视频帧率："), video, 2, 0);
    video->addWidget(new QLabel(tr("视频滤镜："), this), 3, 0);
    chkHFlip_ = new QCheckBox(tr("视频图像水平翻转"), this);
    chkHFlip_->setObjectName(QStringLiteral("chkHFlip"));
    chkVFlip_ = new QCheckBox(tr("视频图像垂直翻转"), this);
    chkVFlip_->setObjectName(QStringLiteral("chkVFlip"));
    chkNegate_ = new QCheckBox(tr("视频显示底片效果"), this);
    chkNegate_->setObjectName(QStringLiteral("chkNegate"));
    video->addWidget(chkHFlip_, 3, 1);
    video->addWidget(chkVFlip_, 4, 1);
    video->addWidget(chkNegate_, 5, 1);

    auto *audioGroup = new QGroupBox(tr("音频编码详细设置"), this);
    auto *audio = new QGridLayout(audioGroup);
    cboAudioBitrate_ = Combo("cboAudioBitrate", tr("音频比特率："), audio, 0, 0);
    cboSampleRate_ = Combo("cboSampleRate", tr("音频采样率："), audio, 1, 0);
    cboChannels_ = Combo("cboChannels", tr("声道设置："), audio, 2, 0);
    auto *groups = new QHBoxLayout;
    groups->addWidget(videoGroup);
    groups->addWidget(audioGroup);
    layout->addLayout(groups);
}

void TForm8::BuildScalingRow(QVBoxLayout *layout)
{
    auto *bottom = new QGridLayout;
    cboAspect_ = Combo("cboAspect", tr("视频缩放模式："), bottom, 0, 0);
    cboVolume_ = Combo("cboVolume", tr("音量调节："), bottom, 0, 2);
    cboAudioTracks_ = Combo("cboAudioTracks", tr("音轨："), bottom, 1, 0);
    cboSubtitles_ = Combo("cboSubtitles", tr("字幕："), bottom, 1, 2);
    cboSubtitles_->setToolTip(
        tr("“烧录到画面”把所选字幕画进视频画面，适合不显示软字幕的手机和播放器"));
    layout->addLayout(bottom);
}

void TForm8::BuildAidGroup(QVBoxLayout *layout)
{
    auto *aidGroup = new QGroupBox(tr("编码辅助"), this);
    aidGroup->setObjectName(QStringLiteral("grpAids"));
    auto *aids = new QGridLayout(aidGroup);
    cboLoudness_ = Combo("cboLoudness", tr("响度标准化："), aids, 0, 0);
    for (const TLoudnessChoice &choice : kLoudnessChoices) {
        // Each loudness choice keeps its Lufs value as item data, which ClearOptionLists looks up
        // and ApplyOptionsClick reads back.
        cboLoudness_->addItem(Shown(choice.Text), choice.Lufs);
    }
    cboLoudness_->setToolTip(
        tr("先测量源文件的响度（EBU R128），再按目标响度转换；真峰值不超过 -1 dBTP"));
    aids->addWidget(new QLabel(tr("目标文件大小："), this), 0, 2);
    edtTargetSize_ = new QLineEdit(this);
    edtTargetSize_->setObjectName(QStringLiteral("edtTargetSize"));
    edtTargetSize_->setPlaceholderText(tr("不限"));
    edtTargetSize_->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9]{0,6}([.][0-9]{0,2})?")), edtTargetSize_));
    edtTargetSize_->setToolTip(tr("按文件大小计算视频比特率（1 MB = 1000000 字节）"));
    aids->addWidget(edtTargetSize_, 0, 3);
    aids->addWidget(new QLabel(QStringLiteral("MB"), this), 0, 4);
    layout->addWidget(aidGroup);
}

// One row of the clip range: caption, then hour, minute and second fields, each with its unit.
void TForm8::AddTimeRow(QGridLayout *clip, int row, const QString &caption, QLineEdit *&hour,
    QLineEdit *&minute, QLineEdit *&second, const char *prefix)
{
    clip->addWidget(new QLabel(caption, this), row, 0);
    QLineEdit **fields[] = {&hour, &minute, &second};
    const QString units[] = {tr("时"), tr("分"), tr("秒")};
    const char *names[] = {"Hour", "Min", "Sec"};
    // Fields go to grid columns 1, 3 and 5, with their units at 2, 4 and 6. Each name joins the
    // prefix and a part, so edtStart and Hour give edtStartHour. The fields start disabled until
    // the clip box is ticked.
    for (int i = 0; i < 3; ++i) {
        *fields[i] = new QLineEdit(this);
        (*fields[i])->setObjectName(QString::fromLatin1(prefix) + QLatin1String(names[i]));
        (*fields[i])->setMaximumWidth(40);
        (*fields[i])->setMaxLength(2);
        (*fields[i])->setEnabled(false);
        (*fields[i])->installEventFilter(this);
        // Pastes that bypass the keys (the context menu, a middle click) keep digits too.
        (*fields[i])
            ->setValidator(new QRegularExpressionValidator(
                QRegularExpression(QStringLiteral("[0-9]*")), *fields[i]));
        clip->addWidget(*fields[i], row, 1 + 2 * i);
        clip->addWidget(new QLabel(units[i], this), row, 2 + 2 * i);
    }
}

void TForm8::BuildClipGroup(QVBoxLayout *layout)
{
    auto *clipGroup = new QGroupBox(tr("分割截取视频"), this);
    auto *clip = new QGridLayout(clipGroup);
    AddTimeRow(
        clip, 0, tr("转换起始时间："), edtStartHour_, edtStartMin_, edtStartSec_, "edtStart");
    AddTimeRow(clip, 1, tr("转换停止时间："), edtStopHour_, edtStopMin_, edtStopSec_, "edtStop");
    chkClip_ = new QCheckBox(tr("允许截取视频"), this);
    chkClip_->setObjectName(QStringLiteral("chkClip"));
    btnPreview_ = new QPushButton(tr("预览视频"), this);
    btnPreview_->setObjectName(QStringLiteral("btnPreview"));
    clip->addWidget(chkClip_, 2, 0);
    clip->addWidget(btnPreview_, 2, 1, 1, 3);
    layout->addWidget(clipGroup);
}

void TForm8::BuildButtonRow(QVBoxLayout *layout)
{
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    btnOK_ = new QPushButton(tr("确定"), this);
    btnOK_->setObjectName(QStringLiteral("btnOK"));
    btnOK_->setDefault(true); // Enter confirms, never the preview button above
    btnCancel_ = new QPushButton(tr("取消"), this);
    btnCancel_->setObjectName(QStringLiteral("btnCancel"));
    buttons->addWidget(btnOK_);
    buttons->addWidget(btnCancel_);
    layout->addLayout(buttons);
}

void TForm8::ConnectControls()
{
    // toggled comes both from the user and from SetClipAllowed, so the time fields follow the box
    // in either case.
    connect(chkClip_, &QCheckBox::toggled, this, &TForm8::EnableClipFields);
    // Only a user's pick changes the lists that follow the video encoder.
    connect(cboVideoCodec_, &QComboBox::activated, this, &TForm8::VideoCodecPicked);
    connect(btnPreview_, &QPushButton::clicked, this,
        [this] { QDesktopServices::openUrl(QUrl::fromLocalFile(edtSource_->text())); });
    // Without a source file the preview has nothing to open.
    btnPreview_->setEnabled(false);
    connect(edtSource_, &QLineEdit::textChanged, this,
        [this](const QString &source) { btnPreview_->setEnabled(QFileInfo(source).isFile()); });
    connect(btnOK_, &QPushButton::clicked, this, &TForm8::ApplyOptionsClick);
    connect(btnCancel_, &QPushButton::clicked, this, &TForm8::reject);
}

void TForm8::EnableClipFields(bool on)
{
    for (QLineEdit *field :
        {edtStartHour_, edtStartMin_, edtStartSec_, edtStopHour_, edtStopMin_, edtStopSec_}) {
        field->setEnabled(on);
    }
}

void TForm8::VideoCodecPicked()
{
    // UpdateForVideoCodec rewrites lists_ for the picked encoder and reports which lists changed;
    // only those boxes are refilled.
    const TRefilledLists refilled
        = UpdateForVideoCodec(settings_.FormatIndex, TextOf(cboVideoCodec_), lists_);
    // The other lists keep the user's picks.
    if (refilled.VideoBitrate) {
        Fill(cboVideoBitrate_, lists_.VideoBitrate);
    }
    if (refilled.FrameSize) {
        Fill(cboFrameSize_, lists_.FrameSize);
    }
}

void TForm8::SetClipAllowed(bool allowed)
{
    // Unchecking first emits toggled(false) when the box was ticked, so the time fields are
    // disabled before the box itself may be.
    chkClip_->setChecked(false);
    chkClip_->setEnabled(allowed);
}

void TForm8::showEvent(QShowEvent *event)
{
    // Order matters here. ClearOptionLists empties the filters and tag in settings_ before
    // FillOptionLists copies the settings into opened_. LoadClipRange then writes
    // state_.SourceSeconds after FillOptionLists has replaced state_.
    ApplySkin(this, SettingsPath());
    ClearOptionLists();
    FillOptionLists();
    LoadClipRange();
    LoadTrackLists();
    QDialog::showEvent(event);
}

void TForm8::ClearOptionLists()
{
    edtSource_->clear();
    for (QComboBox *box : {cboVideoCodec_, cboVideoBitrate_, cboFrameSize_, cboFrameRate_,
             cboAudioCodec_, cboAudioBitrate_, cboSampleRate_, cboChannels_, cboAspect_, cboVolume_,
             cboAudioTracks_, cboSubtitles_}) {
        box->clear();
    }
    audioEntries_.clear();
    subtitleEntries_.clear();
    for (QCheckBox *box : {chkHFlip_, chkVFlip_, chkNegate_}) {
        box->setChecked(false);
    }
    // findData gives -1 when the stored value has no entry, and that falls back to the first
    // entry.
    cboLoudness_->setCurrentIndex(std::max(0, cboLoudness_->findData(settings_.Loudness)));
    // The size is shown with two decimals, with trailing zeros and a bare point removed: 700.00
    // shows 700 and 12.50 shows 12.5. A value of zero or less leaves the field empty.
    edtTargetSize_->setText(settings_.TargetSizeMb > 0
            ? QString::number(settings_.TargetSizeMb, 'f', 2)
                  .remove(QRegularExpression(QStringLiteral("\\.?0+$")))
            : QString());
    // -1 marks the duration as unknown until LoadClipRange reads it.
    sourceUs_ = -1;
    settings_.VideoFilters.clear();
    settings_.VideoTag.clear();
}

void TForm8::EnableVideoOptions(bool enabled)
{
    for (QWidget *control :
        std::initializer_list<QWidget *> {cboVideoCodec_, cboVideoBitrate_, cboFrameSize_,
            cboFrameRate_, cboAspect_, chkHFlip_, chkVFlip_, chkNegate_, cboSubtitles_}) {
        control->setEnabled(enabled);
    }
}

void TForm8::FillOptionLists()
{
    edtSource_->setText(QString::fromStdString(settings_.SourceFile));
    state_ = PrepareOptionsWindow(settings_, outputFolder_.toStdString());
    opened_ = settings_;
    // A music entry disables the picture controls and the subtitle box; ApplyOptionsClick then
    // stores none for subtitles.
    EnableVideoOptions(state_.EntryKind != ekMusic);
    // The vm:: qualifier calls the free function of the same name, not this member.
    lists_ = vm::FillOptionLists(settings_.FormatIndex);
    ShowLists();
}

void TForm8::ShowLists()
{
    Fill(cboVideoCodec_, lists_.VideoCodec);
    Fill(cboVideoBitrate_, lists_.VideoBitrate);
    Fill(cboFrameSize_, lists_.FrameSize);
    Fill(cboFrameRate_, lists_.FrameRate);
    Fill(cboAudioCodec_, lists_.AudioCodec);
    Fill(cboAudioBitrate_, lists_.AudioBitrate);
    Fill(cboSampleRate_, lists_.SampleRate);
    Fill(cboAspect_, lists_.Aspect);
    Fill(cboVolume_, lists_.Volume);
    Fill(cboChannels_, lists_.Channels);
}

void TForm8::LoadClipRange()
{
    std::int64_t duration = -1;
    try {
        // The libraries are loaded once, on the first show that needs them.
        if (!converter_.LibrariesLoaded()) {
            converter_.LoadLibraries(TFFmpegLoader::Instance().LibraryPath());
        }
        TInputOptions input = MakeInputRecord(settings_.SourceFile);
        const int task = converter_.AddTask(settings_.SourceFile, &input);
        if (task >= 0) {
            duration = converter_.InputDuration(task);
        }
        // The task serves only to read the duration; clearing it leaves converter_ without tasks
        // for the next show.
        converter_.ClearTasks();
    } catch (const std::exception &) {
        // Any exception while loading or probing counts as an unknown duration.
        duration = -1;
    }
    for (QLineEdit *field : {edtStartHour_, edtStartMin_, edtStartSec_}) {
        field->setText(QStringLiteral("00"));
    }
    // When the duration is unknown, the start stays 00:00:00, the stop fields are left blank and
    // sourceUs_ stays -1.
    if (duration < 0) {
        for (QLineEdit *field : {edtStopHour_, edtStopMin_, edtStopSec_}) {
            field->clear();
        }
        return;
    }
    sourceUs_ = duration;
    // The duration is in microseconds. For example, 3725000000 gives 3725 s, which is 1 h, 2 min
    // and 5 s, shown as 01, 02 and 05.
    const long long seconds = duration / 1000000;
    state_.SourceSeconds = std::to_string(seconds);
    const long long hours = seconds / 3600;
    const long long minutes = (seconds - hours * 3600) / 60;
    edtStopHour_->setText(TwoDigits(hours));
    edtStopMin_->setText(TwoDigits(minutes));
    edtStopSec_->setText(TwoDigits(seconds - hours * 3600 - minutes * 60));
}

void TForm8::LoadTrackLists()
{
    std::vector<TTrackEntry> sound, subtitles;
    try {
        converter_.InspectFile(
            settings_.SourceFile,
            [&](TCustomAVProbe &probe, bool read) {
                // Tracks are taken only when the probe reports that the file was read; otherwise
                // both vectors stay empty.
                if (read) {
                    sound = probe.AudioTracks();
                    subtitles = probe.SubtitleTracks();
                }
            },
            false);
    } catch (const std::exception &) {
        // An unknown source offers the automatic choices only.
    }
    // Built even when probing failed, from the empty track vectors.
    audioEntries_ = AudioTrackList(sound, settings_.OutputExt);
    subtitleEntries_ = SubtitleList(subtitles);
    const std::pair<QComboBox *, const std::vector<TTrackListEntry> *> lists[]
        = {{cboAudioTracks_, &audioEntries_}, {cboSubtitles_, &subtitleEntries_}};
    for (const auto &[box, entries] : lists) {
        box->clear();
        // Items are added in entry order, so a box's row is the index into its entry vector that
        // valueOf in ApplyOptionsClick uses.
        for (const TTrackListEntry &entry : *entries) {
            box->addItem(QString::fromStdString(entry.Text));
        }
    }
    // The two automatic entries are the window's texts; tracks are the source's own.
    cboAudioTracks_->setItemText(0, tr("自动（界面语言优先）"));
    cboSubtitles_->setItemText(0, tr("自动"));
    cboSubtitles_->setItemText(1, tr("无"));
    cboAudioTracks_->setCurrentIndex(EntryOf(audioEntries_, settings_.AudioTracks));
    cboSubtitles_->setCurrentIndex(EntryOf(subtitleEntries_, settings_.Subtitles));
}

namespace {

bool DigitsOnly(const QString &text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
}

// The text a key press would put into a field: its typed character, or the clipboard for a
// paste; empty for editing and moving keys, which always pass.
QString EnteredText(const QKeyEvent *key)
{
    // Paste is tested before the modifier check because its shortcut carries Ctrl.
    if (key->matches(QKeySequence::Paste)) {
        return QGuiApplication::clipboard()->text();
    }
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        return {};
    }
    const QString text = key->text();
    // Keys such as Backspace or the arrows give no printable text and return empty, which
    // DigitsOnly accepts, since all_of holds on an empty range.
    return !text.isEmpty() && text.front().isPrint() ? text : QString();
}

} // namespace

bool TForm8::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        for (QLineEdit *field :
            {edtStartHour_, edtStartMin_, edtStartSec_, edtStopHour_, edtStopMin_, edtStopSec_}) {
            if (watched != field) {
                continue;
            }
            // Only characters that are not digits are refused, typed or pasted.
            if (!DigitsOnly(EnteredText(static_cast<QKeyEvent *>(event)))) {
                ShowInformation(this, tr("提示"), tr("对不起，这里只能输入数字！"));
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TForm8::ApplyOptionsClick()
{
    TOptionsChoice choice;
    choice.VideoCodec = TextOf(cboVideoCodec_);
    choice.VideoBitrate = TextOf(cboVideoBitrate_);
    choice.FrameSize = TextOf(cboFrameSize_);
    choice.FrameRate = TextOf(cboFrameRate_);
    choice.AudioCodec = TextOf(cboAudioCodec_);
    choice.AudioBitrate = TextOf(cboAudioBitrate_);
    choice.SampleRate = TextOf(cboSampleRate_);
    choice.Aspect = TextOf(cboAspect_);
    choice.Volume = TextOf(cboVolume_);
    choice.Channels = TextOf(cboChannels_);
    choice.HFlip = chkHFlip_->isChecked();
    choice.VFlip = chkVFlip_->isChecked();
    choice.Negate = chkNegate_->isChecked();
    choice.Clip = chkClip_->isChecked();
    std::string *fields[] = {&choice.StartHour, &choice.StartMin, &choice.StartSec,
        &choice.StopHour, &choice.StopMin, &choice.StopSec};
    QLineEdit *edits[]
        = {edtStartHour_, edtStartMin_, edtStartSec_, edtStopHour_, edtStopMin_, edtStopSec_};
    // The time texts go through pointers so that one loop fills the six choice fields and, after
    // ApplyOptions, another reads them back.
    for (int i = 0; i < 6; ++i) {
        *fields[i] = edits[i]->text().toStdString();
    }
    // Every confirm starts from the settings as the window opened, so a refused confirm
    // leaves nothing (a disc name, an encoder tag) behind for the next one.
    settings_ = opened_;
    const std::string refusal = ApplyOptions(settings_, choice, state_);
    // Whatever ApplyOptions left in the six time strings is written back to the fields, even when
    // it refused the choice.
    for (int i = 0; i < 6; ++i) {
        edits[i]->setText(QString::fromStdString(*fields[i]));
    }
    if (!refusal.empty()) {
        ShowInformation(this, tr("提示"), QString::fromStdString(refusal));
        return;
    }
    // These values are set only after ApplyOptions accepted, on top of the settings it produced.
    settings_.Loudness = cboLoudness_->currentData().toInt();
    const auto valueOf = [](const QComboBox *box, const std::vector<TTrackListEntry> &entries) {
        const int at = box->currentIndex();
        // A box with no current item (-1) or a row past the entries yields an empty value.
        return at >= 0 && at < static_cast<int>(entries.size())
            ? entries[static_cast<std::size_t>(at)].Value
            : std::string();
    };
    settings_.AudioTracks = valueOf(cboAudioTracks_, audioEntries_);
    settings_.Subtitles = cboSubtitles_->isEnabled() ? valueOf(cboSubtitles_, subtitleEntries_)
                                                     : std::string("none");
    // The size is checked here when the source is known, else for each file as it is added.
    settings_.TargetSizeMb = edtTargetSize_->text().toDouble();
    // The init statement runs ApplyTargetSizeFor in every case, but its refusal is shown only when
    // sourceUs_ holds a known duration.
    if (const std::string sizeRefusal = ApplyTargetSizeFor(settings_, sourceUs_);
        sourceUs_ > 0 && !sizeRefusal.empty()) {
        ShowInformation(this, tr("提示"), QString::fromStdString(sizeRefusal));
        return;
    }
    accept();
}

} // namespace vm
