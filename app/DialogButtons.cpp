/*
 * Builds a row of a stretch and one default button, so the button sits at the right end. The
 * button belongs to the dialog, clicking it accepts the dialog, and the layout takes the row.
 */
#include "DialogButtons.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QDialog>
#include <QPushButton>

namespace vm {

QPushButton *AddAcceptRow(QDialog *dialog, QBoxLayout *layout, const QString &caption)
{
    auto *row = new QHBoxLayout;
    row->addStretch();
    auto *button = new QPushButton(
        caption.isEmpty() ? QCoreApplication::translate("vm::DialogButtons", "确定") : caption,
        dialog);
    button->setObjectName(QStringLiteral("btnOK"));
    button->setDefault(true);
    row->addWidget(button);
    layout->addLayout(row);
    QObject::connect(button, &QPushButton::clicked, dialog, &QDialog::accept);
    return button;
}

} // namespace vm
