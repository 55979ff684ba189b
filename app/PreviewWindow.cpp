/*
 * Shows a task's preview frames in a window that lives on the main thread. TWindowPreviewer copies
 * each worker-thread bitmap into a QImage and passes it through RunInMainThread, which makes the
 * window on the first frame. Closing the window sets closed_ under lock_. After that, ShowFrame
 * returns false and calls still queued do nothing.
 */
#include "PreviewWindow.h"

#include "MainThread.h"
#include "MessageBoxes.h"
#include "TimeText.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include <cstring>

namespace vm {

TPreviewWindow::TPreviewWindow(std::function<void()> onClose)
    : QWidget(nullptr,
        Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint
            | Qt::WindowCloseButtonHint),
      onClose_(std::move(onClose))
{
    setObjectName(QStringLiteral("PreviewWindow"));
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TPreviewWindow::ShowFrame(const QImage &picture, int frameNumber, std::int64_t ptsUs)
{
    // A null picture_ means nothing has been shown yet; only then is the window sized, centred and
    // shown.
    const bool first = picture_.isNull();
    picture_ = picture;
    frameNumber_ = frameNumber;
    setWindowTitle(QString::fromStdString(FormatDuration(ptsUs)));
    if (first) {
        setFixedSize(picture.size());
        if (const QScreen *screen = QGuiApplication::primaryScreen()) {
            // The centre of a 320x240 window (159,119) is moved onto the screen's centre, for
            // example (960,540) puts the window at (801,421).
            move(screen->availableGeometry().center() - rect().center());
        }
        show();
        // A question or message box already open stays in front of it.
        KeepBelowMessageBoxes(this);
    }
    update();
}

void TPreviewWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawImage(0, 0, picture_);
}

void TPreviewWindow::mousePressEvent(QMouseEvent *event)
{
    // A press anywhere drags the window, as its caption would.
    if (event->button() != Qt::LeftButton) {
        return;
    }
    // The window manager moves the window when it can. Only when startSystemMove fails does the
    // window drag itself through the move events.
    if (windowHandle() && windowHandle()->startSystemMove()) {
        return;
    }
    dragging_ = true;
    // The press point relative to the window's corner, kept so that the same point stays under the
    // cursor while dragging.
    grabOffset_ = event->globalPosition().toPoint() - pos();
}

void TPreviewWindow::mouseMoveEvent(QMouseEvent *event)
{
    if (dragging_) {
        move(event->globalPosition().toPoint() - grabOffset_);
    }
}

void TPreviewWindow::mouseReleaseEvent(QMouseEvent *)
{
    dragging_ = false;
}

void TPreviewWindow::closeEvent(QCloseEvent *event)
{
    if (onClose_) {
        onClose_();
    }
    event->accept();
}

TWindowPreviewer::~TWindowPreviewer()
{
    // The window is a widget, so it is destroyed on the main thread.
    RunInMainThread([this] { window_.reset(); });
}

bool TWindowPreviewer::ShowFrame(const TBitmap24 &bitmap, int frameNumber, std::int64_t ptsUs)
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Returning here skips the copy for a window the user has closed.
        if (closed_) {
            return false;
        }
    }
    // The bitmap's rows are blue, green, red: a copy in the window's own picture.
    QImage picture(bitmap.Width, bitmap.Height, QImage::Format_BGR888);
    // Rows are copied one by one because Stride may exceed the pixel bytes; only Width * 3 bytes
    // go per row, 303 for a width of 101.
    for (int y = 0; y < bitmap.Height; ++y) {
        std::memcpy(picture.scanLine(y),
            bitmap.Pixels.data()
                + static_cast<std::size_t>(y) * static_cast<std::size_t>(bitmap.Stride),
            static_cast<std::size_t>(bitmap.Width) * 3);
    }
    RunInMainThread([this, &picture, frameNumber, ptsUs] {
        {
            std::lock_guard<std::mutex> guard(lock_);
            // Checked again: the user may have closed the window after the worker's check.
            if (closed_) {
                return;
            }
        }
        if (!window_) {
            window_ = std::make_unique<TPreviewWindow>([this] {
                std::lock_guard<std::mutex> guard(lock_);
                closed_ = true;
            });
        }
        window_->ShowFrame(picture, frameNumber, ptsUs);
    });
    return true;
}

std::unique_ptr<TPreviewer> MakeWindowPreviewer()
{
    return std::make_unique<TWindowPreviewer>();
}

} // namespace vm
