#include "MessageBoxes.h"

#include <QMessageBox>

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

void ShowInformation(QWidget *parent, const QString &caption, const QString &text)
{
    gLastIcon = TMessageIcon::Information;
    if (gHandler) {
        gHandler(caption, text);
        return;
    }
    QMessageBox::information(parent, caption, text);
}

void ShowError(QWidget *parent, const QString &caption, const QString &text)
{
    gLastIcon = TMessageIcon::Error;
    if (gHandler) {
        gHandler(caption, text);
        return;
    }
    QMessageBox::critical(parent, caption, text);
}

} // namespace vm
