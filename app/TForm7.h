// TForm7: the format chooser, "选择转换格式". Four tabs of presets; the selection writes
// FormatIndex into the main window's settings; "下一步" opens the options window.
#pragma once

#include "catalogue/ConversionSettings.h"

#include <QDialog>

class QListWidget;
class QTabWidget;
class QPushButton;

namespace vm {

class TForm8;

enum class TChooserResult {
    Chosen, // while open, or gone on to the options
    Cancelled // "取消" or the frame's close control
};

class TForm7 : public QDialog
{
    Q_OBJECT
public:
    TForm7(TConversionSettings &settings, TForm8 &options, QWidget *parent = nullptr);

    TChooserResult ChooserResult() const { return chooserResult_; }
    QTabWidget *Tabs() const { return tabs_; }
    QListWidget *List(int tab) const;

    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void reject() override;
    // Runs the chooser modally, and the options window after "下一步"; returns Accepted once
    // the options are confirmed, Rejected when the chooser itself is cancelled.
    int exec() override;

public slots:
    void Next();

private:
    void BuildList(int tab, bool selectFirst);
    void Selected(int tab);
    QListWidget *VisibleList() const;
    void NoSelection();

    TConversionSettings &settings_;
    TForm8 &options_;
    QTabWidget *tabs_;
    QPushButton *btnNext_;
    QPushButton *btnCancel_;
    TChooserResult chooserResult_ = TChooserResult::Chosen;
    bool running_ = false; // inside exec()
    bool optionsRequested_ = false; // "下一步" ended the chooser's loop to open the options
};

} // namespace vm
