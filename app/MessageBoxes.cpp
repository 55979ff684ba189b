#include "MessageBoxes.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QWindow>

namespace vm {

namespace {
TMessageHandler gHandler; // main thread only
TMessageIcon gLastIcon = TMessageIcon::Information; // main thread only
} // namespace

TMessageIcon LastMessageIcon()
{
    return gLastIcon;
}

void SetMessageHandler(TMessageHandler handler)
{
    gHandler = std::move(handler);
}

QMessageBox::StandardButton ExecMessageBox(QWidget *parent, QMessageBox::Icon icon,
    const QString &caption, const QString &text, QMessageBox::StandardButtons buttons)
{
    QMessageBox box(icon, caption, text, buttons, parent);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.setWindowModality(Qt::ApplicationModal);
    // The program's other stay-on-top windows (the conversion previews) leave the top layer
    // while the box is up, so that no window manager keeps the box under them.
    QList<QPointer<QWidget>> lowered;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        QWindow *window = widget->windowHandle();
        if (widget != &box && widget->isVisible() && window
            && window->flags().testFlag(Qt::WindowStaysOnTopHint)) {
            window->setFlags(window->flags() & ~Qt::WindowStaysOnTopHint);
            lowered << widget;
        }
    }
    const int pressed = box.exec();
    for (QWidget *widget : lowered) {
        if (widget && widget->windowHandle()) {
            widget->windowHandle()->setFlags(
                widget->windowHandle()->flags() | Qt::WindowStaysOnTopHint);
        }
    }
    return static_cast<QMessageBox::StandardButton>(pressed);
}

void ShowInformation(QWidget *parent, const QString &caption, const QString &text)
{
    gLastIcon = TMessageIcon::Information;
    if (gHandler) {
        gHandler(caption, text);
        return;
    }
    ExecMessageBox(parent, QMessageBox::Information, caption, text);
}

void ShowError(QWidget *parent, const QString &caption, const QString &text)
{
    gLastIcon = TMessageIcon::Error;
    if (gHandler) {
        gHandler(caption, text);
        return;
    }
    ExecMessageBox(parent, QMessageBox::Critical, caption, text);
}

} // namespace vm
