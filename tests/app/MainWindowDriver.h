// Drives the program's main window in window tests: the application's windows created with a
// settings file of the test's own, system services answered by the test, and adds that confirm
// the chooser and the options window with a format's defaults.
#pragma once

#include "SystemServices.h"
#include "TForm1.h"
#include "VidmarnApplication.h"

#include <QStringList>

class QTreeWidget;

namespace vm::test {

QString MediaFile(const char *name);
// A fresh folder for one test program under the scratch folder.
QString FreshScratch(const QString &name);
// Saves a picture of a window under the scratch folder's "screenshots".
void SaveScreenshot(QWidget *window, const QString &name);
// Saves a picture of the whole screen there, every window on it as stacked.
void SaveScreenScreenshot(const QString &name);

class TMainWindowDriver
{
public:
    // Creates the windows with "<scratch>/system.ini" (output folder "<scratch>/out") and
    // shows the main window, given StartFiles as the program's files.
    void Start(const QString &scratch);

    TVidmarnApplication *App() const { return app_; }
    TForm1 *Form() const { return app_->Form1(); }
    QTreeWidget *Tasks() const;
    int Progress(int row) const;
    QString Output() const { return output_; }
    QString SettingsFile() const { return settings_; }

    // Adds Source through the single-file flow with the defaults of a format.
    void AddWithDefaults(int format);
    // Adds files through the multiple-file flow with the defaults of a format.
    void AddManyWithDefaults(int format, const QStringList &files);

    QStringList StartFiles; // the files and folders on the program's command line

    // Real question boxes (true) or the answer of AnswerOk (false, the default).
    void RealQuestions(bool real);

    // What the system services answer and what they were asked.
    QString Source; // the single-file dialog's answer
    QStringList Files; // the multiple-file dialog's answer
    QString Folder; // the folder dialog's answer ("" cancels)
    bool AnswerOk = true;
    int Asked = 0;
    QStringList Warnings;
    QStringList Messages;
    QStringList OpenedFolders;
    QStringList OpenedLinks;
    QStringList FolderTitles;

private:
    TSystemHooks hooks_;
    TVidmarnApplication *app_ = nullptr;
    QString output_;
    QString settings_;
};

} // namespace vm::test
