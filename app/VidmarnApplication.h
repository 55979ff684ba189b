// The program's application object and its start-up.
#pragma once

#include <QApplication>

#include <memory>

class QMainWindow;

namespace vm {

class TVidmarnApplication : public QApplication
{
    Q_OBJECT
public:
    TVidmarnApplication(int &argc, char **argv);
    ~TVidmarnApplication() override;

    // Creates the windows in their order; the main window first.
    void CreateWindows();
    QMainWindow *MainWindow() const { return mainWindow_.get(); }

private:
    std::unique_ptr<QMainWindow> mainWindow_;
};

} // namespace vm
