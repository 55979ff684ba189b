// The program's application object and its start-up.
#pragma once

#include "catalogue/ConversionSettings.h"
#include "catalogue/Language.h"

#include <QApplication>
#include <QStringList>
#include <QTimer>
#include <QTranslator>

#include <memory>
#include <optional>

class QMainWindow;

namespace vm {

class TForm1;
class TForm4;
class TForm5;
class TForm6;
class TForm7;
class TForm8;
class TForm9;

class TVidmarnApplication : public QApplication
{
    Q_OBJECT
public:
    TVidmarnApplication(int &argc, char **argv);
    ~TVidmarnApplication() override;

    // Creates the windows in their order, the main window first, in the language of this run
    // (installing the translations).
    void CreateWindows();
    // Installs the translations of a language (CreateWindows does, for the language of this
    // run); windows made afterwards, and lists filled afterwards, speak it.
    void UseLanguage(TLanguage language);
    // The command line without Qt's options and without "--lang".
    const QStringList &ProgramArguments() const { return arguments_; }
    QMainWindow *MainWindow() const;
    TForm1 *Form1() const { return form1_.get(); }
    TForm4 *Form4() const { return form4_.get(); }
    TForm5 *Form5() const { return form5_.get(); }
    TForm6 *Form6() const { return form6_.get(); }
    TForm7 *Form7() const { return form7_.get(); }
    TForm8 *Form8() const { return form8_.get(); }
    TForm9 *Form9() const { return form9_.get(); }

    // Files and folders a later start of the program handed over: the main window rises, and
    // they are added through the multiple-file add once the window is free for it (shown, no
    // dialog open, no batch running), in the order they came. None: the window only rises.
    void OpenHandedFiles(const QStringList &files);
    void RaiseMainWindow();

private:
    void AddHandedFiles();

    QStringList handedFiles_; // waiting for the window (UI thread)
    QTimer handedRetry_;
    QStringList arguments_;
    std::optional<TLanguage> languageArgument_; // --lang
    QTranslator programTexts_; // the windows' texts in English (none in Chinese)
    QTranslator qtTexts_; // Qt's own dialogs and buttons in the same language
    // Destroyed in reverse order: the dialogs before the main window that is their parent.
    std::unique_ptr<TForm1> form1_;
    std::unique_ptr<TForm4> form4_;
    std::unique_ptr<TForm5> form5_;
    std::unique_ptr<TForm6> form6_;
    std::unique_ptr<TForm8> form8_;
    std::unique_ptr<TForm7> form7_;
    std::unique_ptr<TForm9> form9_;
};

} // namespace vm
