// TForm8: the options window, "选项设置". Shows the ten option lists of the chosen preset,
// the picture filters and the clip range, and writes the choice into the settings on "确定".
#pragma once

#include "Converter.h"
#include "catalogue/ConversionSettings.h"
#include "catalogue/OptionLabels.h"
#include "catalogue/OptionLists.h"
#include "catalogue/TrackLists.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QGridLayout;
class QVBoxLayout;

namespace vm {

class TForm8 : public QDialog
{
    Q_OBJECT
public:
    TForm8(TConversionSettings &settings, QWidget *parent = nullptr);

    void SetOutputFolder(const QString &folder) { outputFolder_ = folder; }
    // Before an add: the clip box unticked, and enabled for a single file only.
    void SetClipAllowed(bool allowed);
    const TOptionsWindowState &State() const { return state_; }

    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

public slots:
    void ApplyOptionsClick();

private:
    // The window's parts, top to bottom, and their connections.
    void BuildSourceRow(QVBoxLayout *layout);
    void BuildEncoderRow(QVBoxLayout *layout);
    void BuildDetailGroups(QVBoxLayout *layout);
    void BuildScalingRow(QVBoxLayout *layout);
    void BuildClipGroup(QVBoxLayout *layout);
    // The encoding aids: loudness normalisation.
    void BuildAidGroup(QVBoxLayout *layout);
    void AddTimeRow(QGridLayout *clip, int row, const QString &caption, QLineEdit *&hour,
        QLineEdit *&minute, QLineEdit *&second, const char *prefix);
    void BuildButtonRow(QVBoxLayout *layout);
    void ConnectControls();
    void EnableClipFields(bool on);
    void VideoCodecPicked();

    void ClearOptionLists();
    void FillOptionLists();
    void LoadClipRange();
    // The sound and subtitle lists from the source's tracks and the output's container.
    void LoadTrackLists();
    void ShowLists();
    void EnableVideoOptions(bool enabled);
    QComboBox *Combo(
        const char *name, const QString &caption, QGridLayout *grid, int row, int column);

    TConversionSettings &settings_;
    QString outputFolder_;
    TOptionsWindowState state_;
    TConversionSettings opened_; // the settings as the window opened
    TOptionListSet lists_;
    TConverter converter_; // only to read the source's duration

    QLineEdit *edtSource_;
    QComboBox *cboVideoCodec_, *cboVideoBitrate_, *cboFrameSize_, *cboFrameRate_;
    QComboBox *cboAudioCodec_, *cboAudioBitrate_, *cboSampleRate_, *cboChannels_;
    QComboBox *cboAspect_, *cboVolume_;
    QComboBox *cboLoudness_;
    QComboBox *cboAudioTracks_, *cboSubtitles_;
    std::vector<TTrackListEntry> audioEntries_, subtitleEntries_; // as the two lists show them
    QLineEdit *edtTargetSize_;
    std::int64_t sourceUs_ = -1; // the source's length when the window opened, −1 unknown
    QCheckBox *chkHFlip_, *chkVFlip_, *chkNegate_, *chkClip_;
    QLineEdit *edtStartHour_, *edtStartMin_, *edtStartSec_;
    QLineEdit *edtStopHour_, *edtStopMin_, *edtStopSec_;
    QPushButton *btnPreview_, *btnOK_, *btnCancel_;
};

} // namespace vm
