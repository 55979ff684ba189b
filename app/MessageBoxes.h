// Message boxes behind a layer tests can answer: the program shows real boxes, a test installs
// a handler that records them instead of blocking.
#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

class QDialog;
class QWidget;

namespace vm {

using TMessageHandler = std::function<void(const QString &caption, const QString &text)>;

// An information box (caption and text), or the installed handler's record of it.
void ShowInformation(QWidget *parent, const QString &caption, const QString &text);

// An error box (caption and text, the error icon), or the installed handler's record of it.
void ShowError(QWidget *parent, const QString &caption, const QString &text);

enum class TMessageIcon { Information, Error };
// The icon of the last box shown or recorded.
TMessageIcon LastMessageIcon();

// A real modal box over `parent`, in front of every window of the program, the stay-on-top
// conversion preview windows too: the button pressed.
QMessageBox::StandardButton ExecMessageBox(QWidget *parent, QMessageBox::Icon icon,
    const QString &caption, const QString &text,
    QMessageBox::StandardButtons buttons = QMessageBox::Ok);

// While alive, `box` (a modal box or dialog about to show) stands in front of the program's
// stay-on-top windows: they leave the top layer until the last such box is gone.
class TInFrontOfPreviews
{
public:
    explicit TInFrontOfPreviews(QWidget *box);
    ~TInFrontOfPreviews();
    TInFrontOfPreviews(const TInFrontOfPreviews &) = delete;
    TInFrontOfPreviews &operator=(const TInFrontOfPreviews &) = delete;

private:
    QWidget *box_;
};

// Runs a modal dialog in front of the stay-on-top windows: its result.
int ExecInFront(QDialog *dialog);

// A window that stays on top and shows while such a box is up leaves the top layer until the
// last box closes, so that it does not cover the box.
void KeepBelowMessageBoxes(QWidget *window);

// Installs a handler instead of real boxes (empty: real boxes again).
void SetMessageHandler(TMessageHandler handler);

} // namespace vm
