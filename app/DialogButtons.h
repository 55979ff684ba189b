// The closing row of a simple dialog: one default button on the right that accepts it.
#pragma once

#include <QString>

class QBoxLayout;
class QDialog;
class QPushButton;

namespace vm {

// Adds the row to the layout; the button is named "btnOK" and says "确定" unless `caption`
// says otherwise.
QPushButton *AddAcceptRow(QDialog *dialog, QBoxLayout *layout, const QString &caption = {});

} // namespace vm
