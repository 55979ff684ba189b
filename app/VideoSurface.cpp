/*
 * A native child widget that paints itself black until SetPlaying(true); after that Qt gets no
 * paint engine, and a paint event only calls OnExposed so that the player can redraw.
 */
#include "VideoSurface.h"

#include <QPainter>

namespace vm {

TVideoSurface::TVideoSurface(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_NativeWindow);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::ClickFocus); // a click gives the surface the focus; the host sees it too
    setAutoFillBackground(false);
}

void TVideoSurface::SetPlaying(bool playing)
{
    playing_ = playing;
    // While playing, the widget paints on screen without a system background, so Qt does not erase
    // the player's picture.
    setAttribute(Qt::WA_PaintOnScreen, playing);
    setAttribute(Qt::WA_NoSystemBackground, playing);
    update();
}

QPaintEngine *TVideoSurface::paintEngine() const
{
    return playing_ ? nullptr : QWidget::paintEngine();
}

void TVideoSurface::paintEvent(QPaintEvent *)
{
    if (playing_) {
        if (OnExposed) {
            OnExposed();
        }
        return;
    }
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
}

} // namespace vm
