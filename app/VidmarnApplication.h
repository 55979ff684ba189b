// The program's application object and its start-up.
#pragma once

#include "catalogue/ConversionSettings.h"

#include <QApplication>

#include <memory>

class QMainWindow;

namespace vm {

class TForm1;
class TForm7;
class TForm8;

class TVidmarnApplication : public QApplication
{
    Q_OBJECT
public:
    TVidmarnApplication(int &argc, char **argv);
    ~TVidmarnApplication() override;

    // Creates the windows in their order; the main window first.
    void CreateWindows();
    QMainWindow *MainWindow() const;
    TForm1 *Form1() const { return form1_.get(); }
    TForm7 *Form7() const { return form7_.get(); }
    TForm8 *Form8() const { return form8_.get(); }

private:
    std::unique_ptr<TForm1> form1_;
    std::unique_ptr<TForm8> form8_;
    std::unique_ptr<TForm7> form7_;
};

} // namespace vm
