// TForm1: the main window. This part builds the window: toolbar and menus, the task list, the
// button pairs, the option group and the four window states. Adding and running come with the
// batch flows.
#pragma once

#include "Converter.h"
#include "catalogue/ConversionSettings.h"
#include "catalogue/TaskSlots.h"

#include <QMainWindow>

#include <memory>
#include <set>
#include <vector>

class QComboBox;
class QLineEdit;
class QPushButton;
class QToolButton;
class QTreeWidget;
class QLabel;
class QVBoxLayout;

namespace vm {

class TForm7;
class TForm8;

enum TWindowState { wsEmpty, wsReady, wsRunning, wsPaused };

class TForm1 : public QMainWindow
{
    Q_OBJECT
public:
    explicit TForm1(const QString &settingsPath, QWidget *parent = nullptr);

    TWindowState State() const { return state_; }
    void SetState(TWindowState state);
    TTaskSlots &TaskSlots() { return *slots_; }
    TConversionSettings &Settings() { return settings_; }
    QString OutputFolder() const { return outputFolder_; }
    // The open dialogs' filters, in order ("label (patterns)").
    static QStringList OpenFilters();

    // The stored skin value ("skin1" … "skin18"); other values leave the built-in look.
    void ApplySkin();

    QString IsPaused = QStringLiteral("NO");
    QString IsStopped;
    QStringList Log; // the window's text log (no visible place)

    // The dialogs of an add.
    void SetDialogs(TForm7 *chooser, TForm8 *options);
    TConverter &Converter() { return converter_; }

public slots:
    void AddSingleFile();
    void AddMultipleFiles();
    void btnStartClick();
    void btnPauseClick();
    void btnStopClick();

    // On the first showing: with the password lock on, the password window decides whether
    // the program goes on (false: the main window closes).
    bool CheckPassword();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // Adding (TForm1Tasks.cpp).
    bool EnsureLibraries();
    bool ProbeSource(const QString &file);
    void AddLogBlock(const QString &text);
    bool AddOneFile(const QString &file, bool single);
    std::set<std::string> TakenOutputNames() const;
    void AppendRow(const TInputOptions &input, const TOutputOptions &output);
    void Renumber();
    // Running (TForm1Batch.cpp).
    void RebuildTasks();
    void ConverterProgress(const TProgressInfo &info);
    void ConverterTerminate(const TTerminateInfo &info);
    void SetRowStatus(int row, const QString &status);
    QString RowStatus(int row) const;
    void SetRowProgress(int row, int percent);

    void BuildToolbar();
    void BuildTaskGroup(QVBoxLayout *layout);
    void BuildOptionGroup(QVBoxLayout *layout);
    void SetPair(QPushButton *active, QPushButton *inert, bool on);
    void ChooseSkin(const QString &value);

    QString settingsPath_;
    QString outputFolder_;
    TWindowState state_ = wsEmpty;
    TConversionSettings settings_;
    std::unique_ptr<TTaskSlots> slots_;

    QToolButton *toolAdd_, *toolRemove_, *toolClear_, *toolStart_, *toolPause_, *toolStop_;
    QTreeWidget *lvTasks_;
    QPushButton *btnMoveUp_, *btnMoveUpOff_, *btnMoveDown_, *btnMoveDownOff_;
    QPushButton *btnRemoveItem_, *btnRemoveItemOff_, *btnClearList_, *btnClearListOff_;
    QPushButton *btnInfo_;
    QLineEdit *edtOutputFolder_;
    QPushButton *btnBrowseFolder_, *btnOpenFolder_;
    QComboBox *cboExisting_, *cboAfterAll_, *cboCpuUsage_, *cboParallel_;

    TConverter converter_;
    std::vector<int> taskRow_; // the row of each task of the running batch (UI thread)
    bool shownOnce_ = false;
    TForm7 *chooser_ = nullptr;
    TForm8 *options_ = nullptr;
};

} // namespace vm
