/*
 * Implements the window-test helpers: folders built from the VIDMARN_TEST_MEDIA and
 * VIDMARN_TEST_SCRATCH environment variables, pictures saved under the scratch folder's
 * "screenshots", and the driver of the main window. Start must come before any other driver call.
 * It writes the test's settings file, installs system hooks that answer from the driver's public
 * fields and record each request in its lists, then creates and shows the windows. The add helpers
 * queue zero-delay callbacks that pick a format and confirm the chooser and options windows, then
 * begin the add on the main window.
 */
#include "MainWindowDriver.h"

#include "MessageBoxes.h"
#include "ProgramFolders.h"
#include "SystemServices.h"
#include "TForm7.h"
#include "TForm8.h"
#include "catalogue/SettingsFile.h"

#include <QDir>
#include <QGuiApplication>
#include <QProgressBar>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

namespace vm::test {

QString MediaFile(const char *name)
{
    return QString::fromLocal8Bit(qgetenv("VIDMARN_TEST_MEDIA")) + QLatin1Char('/')
        + QLatin1String(name);
}

QString FreshScratch(const QString &name)
{
    const QString folder
        = QString::fromLocal8Bit(qgetenv("VIDMARN_TEST_SCRATCH")) + QLatin1Char('/') + name;
    // Anything left from an earlier run is removed, so each test program starts with an empty
    // folder.
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    return folder;
}

void SaveScreenshot(QWidget *window, const QString &name)
{
    const QString folder
        = QString::fromLocal8Bit(qgetenv("VIDMARN_TEST_SCRATCH")) + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    window->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

void SaveScreenScreenshot(const QString &name)
{
    const QString folder
        = QString::fromLocal8Bit(qgetenv("VIDMARN_TEST_SCRATCH")) + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    QGuiApplication::primaryScreen()->grabWindow(0).save(
        folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Works on a copy of the saved hooks, so hooks_ keeps the test answer and RealQuestions(false)
// puts it back.
void TMainWindowDriver::RealQuestions(bool real)
{
    TSystemHooks hooks = hooks_;
    if (real) {
        hooks.AskOkCancel = nullptr;
    }
    SetSystemHooks(hooks);
}

void TMainWindowDriver::Start(const QString &scratch)
{
    app_ = static_cast<TVidmarnApplication *>(QCoreApplication::instance());
    output_ = scratch + QStringLiteral("/out");
    QDir().mkpath(output_);
    settings_ = scratch + QStringLiteral("/system.ini");
    // The output folder goes into the settings file before the path is set and before the windows
    // exist to read it.
    IniWrite(settings_.toStdString(), "OutPath", "OutPath", output_.toStdString());
    SetSettingsPath(settings_);
    TSystemHooks hooks;
    // The hooks capture this, so the driver must outlive the windows that call them.
    hooks.OpenFile = [this](const QStringList &) { return Source; };
    hooks.OpenFiles = [this](const QStringList &) { return Files; };
    hooks.Warn = [this](const QString &, const QString &text) { Warnings << text; };
    hooks.OpenFolder = [this](const QString &folder) { OpenedFolders << folder; };
    hooks.OpenLink = [this](const QString &link) { OpenedLinks << link; };
    hooks.ChooseFolder = [this](const QString &title) {
        FolderTitles << title;
        return Folder;
    };
    hooks.AskOkCancel = [this](const QString &, const QString &) {
        ++Asked;
        return AnswerOk;
    };
    hooks_ = hooks;
    SetSystemHooks(hooks);
    // Every message box's text is recorded in Messages instead of being shown.
    SetMessageHandler([this](const QString &, const QString &text) { Messages << text; });
    app_->CreateWindows();
    Form()->SetStartFiles(StartFiles);
    Form()->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form()));
}

QTreeWidget *TMainWindowDriver::Tasks() const
{
    return Form()->findChild<QTreeWidget *>(QStringLiteral("lvTasks"));
}

int TMainWindowDriver::Progress(int row) const
{
    auto *bar = qobject_cast<QProgressBar *>(Tasks()->itemWidget(Tasks()->topLevelItem(row), 5));
    // -1 when the row's column 5 holds no progress bar.
    return bar ? bar->value() : -1;
}

void TMainWindowDriver::AddWithDefaults(int format)
{
    // Queued before the add begins; with Form7 as context, the callback is dropped if that window
    // is gone. It sets the format, queues Form8's confirmation and then moves Form7 on.
    QTimer::singleShot(0, app_->Form7(), [this, format] {
        app_->Form1()->Settings().FormatIndex = format;
        QTimer::singleShot(0, app_->Form8(), [this] { app_->Form8()->ApplyOptionsClick(); });
        app_->Form7()->Next();
    });
    Form()->AddSingleFile();
}

void TMainWindowDriver::AddManyWithDefaults(int format, const QStringList &files)
{
    // The multiple-file hook answers with Files, so the list must be set before the add.
    Files = files;
    QTimer::singleShot(0, app_->Form7(), [this, format] {
        app_->Form1()->Settings().FormatIndex = format;
        QTimer::singleShot(0, app_->Form8(), [this] { app_->Form8()->ApplyOptionsClick(); });
        app_->Form7()->Next();
    });
    Form()->AddMultipleFiles();
}

} // namespace vm::test
