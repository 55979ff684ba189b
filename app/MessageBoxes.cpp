#include "MessageBoxes.h"

#include <QMessageBox>

namespace vm {

namespace {
TMessageHandler gHandler; // main thread only
}

void SetMessageHandler(TMessageHandler handler)
{
    gHandler = std::move(handler);
}

void ShowInformation(QWidget *parent, const QString &caption, const QString &text)
{
    if (gHandler) {
        gHandler(caption, text);
        return;
    }
    QMessageBox::information(parent, caption, text);
}

} // namespace vm
