// The conversion preview: one small stay-on-top window per task that shows the frames the
// task encodes, captioned with the frame's time. The engine makes a previewer on a task's first
// preview frame (on its worker thread); the window lives on the main thread, is dragged by any
// point, and closing it ends that task's previews.
#pragma once

#include "FFmpeg/TranscodeTypes.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <memory>
#include <mutex>

namespace vm {

class TPreviewWindow : public QWidget
{
    Q_OBJECT
public:
    // onClose runs when the user closes the window.
    explicit TPreviewWindow(std::function<void()> onClose);

    // Shows a frame; the first one sizes the window and centres it on the screen.
    void ShowFrame(const QImage &picture, int frameNumber, std::int64_t ptsUs);
    int FrameNumber() const { return frameNumber_; }
    const QImage &Picture() const { return picture_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    std::function<void()> onClose_;
    QImage picture_;
    int frameNumber_ = 0;
    bool dragging_ = false; // moved by hand where the window manager cannot move it
    QPoint grabOffset_;
};

// The engine's previewer of one task. Made and used on the task's worker thread; the window
// is made, used and destroyed on the main thread through RunInMainThread.
class TWindowPreviewer : public TPreviewer
{
public:
    TWindowPreviewer() = default;
    ~TWindowPreviewer() override;

    bool ShowFrame(const TBitmap24 &bitmap, int frameNumber, std::int64_t ptsUs) override;

private:
    std::mutex lock_;
    bool closed_ = false; // the user closed the window; guarded by lock_
    std::unique_ptr<TPreviewWindow> window_; // main thread only
};

// The previewer factory the engine asks for a task's first preview frame.
std::unique_ptr<TPreviewer> MakeWindowPreviewer();

} // namespace vm
