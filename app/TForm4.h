// TForm4: the About window, "关于软件": the product name with its version; "确定" closes it.
#pragma once

#include <QDialog>

namespace vm {

class TForm4 : public QDialog
{
    Q_OBJECT
public:
    explicit TForm4(QWidget *parent = nullptr);

protected:
    void showEvent(QShowEvent *event) override;
};

} // namespace vm
