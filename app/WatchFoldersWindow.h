// TWatchFoldersWindow: "监视文件夹", the main window's watched folders. Each has its folder, its
// subfolders or not, the format and options chosen through the chooser and the options window
// as for an add, its output folder and what is done with a source once converted. Every change
// is handed to OnChanged at once (the main window stores it and watches anew).
#pragma once

#include "catalogue/ConversionSettings.h"
#include "catalogue/WatchSettings.h"

#include <QDialog>

#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTreeWidget;
class QVBoxLayout;

namespace vm {

class TForm7;
class TForm8;

class TWatchFoldersWindow : public QDialog
{
    Q_OBJECT
public:
    // `shared` is the settings record the chooser and the options window write into.
    TWatchFoldersWindow(
        TConversionSettings &shared, TForm7 *chooser, TForm8 *options, QWidget *parent = nullptr);

    // The folders shown, and the output folder a new one starts with.
    void SetFolders(const std::vector<TWatchFolderSetting> &folders, const QString &outputFolder);
    const std::vector<TWatchFolderSetting> &Folders() const { return folders_; }

    std::function<void(const std::vector<TWatchFolderSetting> &)> OnChanged;

public slots:
    // "添加...": asks for a folder, then the format and options; nothing when either is
    // cancelled.
    void AddFolder();
    // "选择格式...": the format and options of the selected folder again.
    void ChooseFormat();
    void RemoveFolder();

private:
    void BuildList(QVBoxLayout *layout);
    void BuildEditor(QVBoxLayout *layout);
    int Selected() const;
    void ShowSelected();
    void EditorChanged();
    void ChooseEditorFolder(QLineEdit *edit, const QString &title);
    void ShowRow(int index);
    // The chooser and the options window for a watched folder's files; false when cancelled.
    bool RunChooser(TConversionSettings &into, const QString &outputFolder);
    void Changed();

    TConversionSettings &shared_;
    TForm7 *chooser_;
    TForm8 *options_;
    std::vector<TWatchFolderSetting> folders_;
    QString outputFolder_;
    bool filling_ = false; // the editor is being filled from a folder, not edited
    QTreeWidget *lvWatch_;
    QLineEdit *edtFolder_, *edtOutput_, *edtMoveFolder_;
    QPushButton *btnFolder_, *btnOutput_, *btnMoveFolder_, *btnFormat_, *btnRemove_;
    QCheckBox *chkRecursive_;
    QSpinBox *spnSettle_;
    QLabel *lblFormat_;
    QComboBox *cboAfter_;
};

} // namespace vm
