// TForm9: the media information window, "视频信息提示": the container, video and audio facts
// of a source file, copied from the main window's texts each time it is shown.
#pragma once

#include "catalogue/MediaInfoTexts.h"

#include <QDialog>
#include <QList>

class QLabel;

namespace vm {

class TForm9 : public QDialog
{
    Q_OBJECT
public:
    // texts: owned by the main window, read when the window is shown.
    explicit TForm9(const TMediaInfoTexts &texts, QWidget *parent = nullptr);

    // The value label of a caption ("文件名：" …), for tests.
    QLabel *ValueLabel(const QString &caption) const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FillLabels();

    const TMediaInfoTexts &texts_;
    QLabel *fileName_, *formatName_, *duration_, *fileSize_, *bitRate_, *formatLongName_,
        *extension_;
    QLabel *resolution_, *frameRate_, *videoKbps_, *videoLine_;
    QLabel *sampleRate_, *channels_, *audioKbps_, *audioLine_;
    QList<QLabel *> values_; // every value label, in the window's order
};

} // namespace vm
