// Message boxes behind a layer tests can answer: the program shows real boxes, a test installs
// a handler that records them instead of blocking.
#pragma once

#include <QString>

#include <functional>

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

// Installs a handler instead of real boxes (empty: real boxes again).
void SetMessageHandler(TMessageHandler handler);

} // namespace vm
