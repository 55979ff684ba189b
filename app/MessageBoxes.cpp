#include "MessageBoxes.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QWindow>

#include <utility>

namespace vm {

namespace {
TMessageHandler gHandler; // main thread only
TMessageIcon gLastIcon = TMessageIcon::Information; // main thread only
QList<QWidget *> gOpenBoxes; // the real boxes up now, innermost last (main thread only)
QList<QPointer<QWidget>> gLowered; // windows out of the top layer while a box is up

bool StaysOnTop(const QWidget *widget)
{
    const QWindow *window = widget->windowHandle();
    return window && window->flags().testFlag(Qt::WindowStaysOnTopHint);
}

void SetStaysOnTop(QWidget *widget, bool on)
{
    QWindow *window = widget->windowHandle();
    window->setFlags(on ? window->flags() | Qt::WindowStaysOnTopHint
                        : window->flags() & ~Qt::WindowStaysOnTopHint);
}

} // namespace

TMessageIcon LastMessageIcon()
{
    return gLastIcon;
}

void SetMessageHandler(TMessageHandler handler)
{
    gHandler = std::move(handler);
}

void KeepBelowMessageBoxes(QWidget *window)
{
    if (!gOpenBoxes.isEmpty() && !gOpenBoxes.contains(window) && window->isVisible()
        && StaysOnTop(window)) {
        SetStaysOnTop(window, false);
        gLowered << window;
    }
}

TInFrontOfPreviews::TInFrontOfPreviews(QWidget *box) : box_(box)
{
    // The program's other stay-on-top windows (the conversion previews) leave the top layer
    // while a box is up, so that no window manager keeps the box under them; those that open
    // meanwhile are lowered as they show (KeepBelowMessageBoxes).
    gOpenBoxes << box_;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        KeepBelowMessageBoxes(widget);
    }
}

TInFrontOfPreviews::~TInFrontOfPreviews()
{
    gOpenBoxes.removeAll(box_);
    if (gOpenBoxes.isEmpty()) {
        for (QWidget *widget : std::exchange(gLowered, {})) {
            if (widget) {
                SetStaysOnTop(widget, true);
            }
        }
    }
}

int ExecInFront(QDialog *dialog)
{
    const TInFrontOfPreviews inFront(dialog);
    return dialog->exec();
}

QMessageBox::StandardButton ExecMessageBox(QWidget *parent, QMessageBox::Icon icon,
    const QString &caption, const QString &text, QMessageBox::StandardButtons buttons)
{
    QMessageBox box(icon, caption, text, buttons, parent);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.setWindowModality(Qt::ApplicationModal);
    return static_cast<QMessageBox::StandardButton>(ExecInFront(&box));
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
