// TVideoSurface: the preview's black video surface. While the player draws into its native
// window, Qt paints nothing there and an expose asks the player to redraw; otherwise the
// surface paints itself black.
#pragma once

#include <QWidget>

#include <functional>

namespace vm {

class TVideoSurface : public QWidget
{
    Q_OBJECT
public:
    explicit TVideoSurface(QWidget *parent = nullptr);

    // True while the player owns the picture.
    void SetPlaying(bool playing);
    bool Playing() const { return playing_; }
    // Called when the window system asks for the picture while playing.
    std::function<void()> OnExposed;

    QPaintEngine *paintEngine() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool playing_ = false;
};

} // namespace vm
