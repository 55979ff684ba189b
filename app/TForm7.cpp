/*
 * Shows a modal chooser with one icon list per catalogue tab; selecting an entry writes a
 * catalogue index (the tab's base plus the row) into the shared settings, and "下一步" runs the
 * options window. The constructor builds every list and selects first entries, so FormatIndex is
 * set before the user touches anything. Selection changes, tab clicks and clicks on blank list
 * space all lead into Selected or NoSelection. exec() wraps QDialog::exec in a loop, so that Next
 * can end the chooser's loop, run the options window outside it, and return to the chooser when
 * the options are cancelled. chooserResult_ is reset on every show and set to Cancelled only by
 * reject.
 */
#include "TForm7.h"

#include "MessageBoxes.h"
#include "ProgramFolders.h"
#include "Skins.h"
#include "TForm8.h"
#include "Translation.h"
#include "catalogue/FormatCatalogue.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace vm {

namespace {

// The icon of an entry: a rounded tile in the tab's colour with the extension on it.
QIcon EntryIcon(const TCatalogueEntry &entry, int tab)
{
    // The colour is picked by tab modulo four, so tab 4 reuses the first colour and tab 5 the
    // second.
    static const QColor kColours[] = {QColor(0x2d, 0x6c, 0xdf), QColor(0x1f, 0x9d, 0x55),
        QColor(0x8e, 0x44, 0xad), QColor(0xe6, 0x7e, 0x22)};
    QPixmap pixmap(60, 60);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(kColours[tab % 4]);
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(2, 2, 56, 56), 10, 10);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(15);
    painter.setFont(font);
    // The label is the extension from its second character on, upper-cased, centred on the tile
    // inset 2 pixels inside the 60-pixel pixmap.
    painter.drawText(
        QRectF(2, 2, 56, 56), Qt::AlignCenter, QString::fromUtf8(entry.Extension + 1).toUpper());
    return QIcon(pixmap);
}

} // namespace

TForm7::TForm7(TConversionSettings &settings, TForm8 &options, QWidget *parent)
    : QDialog(parent), settings_(settings), options_(options)
{
    setObjectName(QStringLiteral("Form7"));
    setWindowTitle(tr("选择转换格式"));
    setModal(true);
    resize(640, 460);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("请选择您要转换的影片格式："), this));
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("pcFormats"));
    layout->addWidget(tabs_);
    const auto &catalogueTabs = CatalogueTabs();
    // There is one list per catalogue tab, in catalogue order, so a widget's tab index is the same
    // index that BuildList and Selected look up in CatalogueTabs.
    for (int t = 0; t < static_cast<int>(catalogueTabs.size()); ++t) {
        auto *list = new QListWidget(tabs_);
        list->setObjectName(QString::fromUtf8(catalogueTabs[static_cast<std::size_t>(t)].ListName));
        list->setViewMode(QListView::IconMode);
        list->setIconSize(QSize(60, 60));
        list->setGridSize(QSize(140, 110));
        list->setResizeMode(QListView::Adjust);
        list->setMovement(QListView::Static);
        list->setWordWrap(true);
        tabs_->addTab(list, Shown(catalogueTabs[static_cast<std::size_t>(t)].Caption));
        // t is captured by value, so each list reports its own tab.
        connect(list, &QListWidget::itemSelectionChanged, this, [this, t] { Selected(t); });
        connect(list, &QListWidget::itemDoubleClicked, this, [this] { Next(); });
        // The filter is installed on the viewport, which receives the mouse presses, not on the
        // list itself.
        list->viewport()->installEventFilter(this);
    }
    // Built in this order: computer, devices, audio (nothing selected), AVI and MPEG.
    BuildList(2, true);
    BuildList(1, true);
    BuildList(3, false);
    BuildList(0, true);
    tabs_->setCurrentIndex(0);
    // Any click on the tab strip selects the first entry of the tab then shown.
    auto selectFirst = [this](int index) {
        QListWidget *list = List(index);
        if (list && list->count() > 0) {
            list->setCurrentRow(0);
            Selected(index); // also when the first entry was selected already
        }
    };
    // tabBarClicked also fires for a click on the tab that is already current, which does not emit
    // currentChanged. Both connections are made after setCurrentIndex(0), so building the window
    // does not trigger them.
    connect(tabs_->tabBar(), &QTabBar::tabBarClicked, this, selectFirst);
    connect(tabs_, &QTabWidget::currentChanged, this, selectFirst);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    btnNext_ = new QPushButton(tr("下一步"), this);
    btnNext_->setObjectName(QStringLiteral("btnNext"));
    btnNext_->setDefault(true); // Enter goes on to the options
    btnCancel_ = new QPushButton(tr("取消"), this);
    btnCancel_->setObjectName(QStringLiteral("btnCancel"));
    buttons->addWidget(btnNext_);
    buttons->addWidget(btnCancel_);
    layout->addLayout(buttons);
    connect(btnNext_, &QPushButton::clicked, this, &TForm7::Next);
    connect(btnCancel_, &QPushButton::clicked, this, &TForm7::reject);
}

QListWidget *TForm7::List(int tab) const
{
    return qobject_cast<QListWidget *>(tabs_->widget(tab));
}

void TForm7::BuildList(int tab, bool selectFirst)
{
    QListWidget *list = List(tab);
    list->clear();
    // Base is the catalogue index of the tab's first entry. Rows follow the order of EntriesOfTab,
    // which Selected relies on to turn a row back into a catalogue index.
    const int base = CatalogueTabs()[static_cast<std::size_t>(tab)].Base;
    for (const TCatalogueEntry *entry : EntriesOfTab(base)) {
        auto *item = new QListWidgetItem(EntryIcon(*entry, tab), Shown(entry->Name));
        item->setTextAlignment(Qt::AlignHCenter | Qt::AlignTop);
        list->addItem(item);
    }
    if (selectFirst) {
        list->setCurrentRow(0);
    }
}

void TForm7::Selected(int tab)
{
    QListWidget *list = List(tab);
    const QList<QListWidgetItem *> chosen = list->selectedItems();
    // An empty selection leaves FormatIndex unchanged, and with several items only the first
    // counts. For example, Base 12 and row 3 give FormatIndex 15.
    if (!chosen.isEmpty()) {
        settings_.FormatIndex
            = CatalogueTabs()[static_cast<std::size_t>(tab)].Base + list->row(chosen.first());
    }
}

bool TForm7::eventFilter(QObject *watched, QEvent *event)
{
    // A click on blank space of a list clears its selection and says what is missing.
    if (event->type() == QEvent::MouseButtonPress) {
        for (int t = 0; t < tabs_->count(); ++t) {
            QListWidget *list = List(t);
            if (watched == list->viewport()
                && !list->itemAt(static_cast<QMouseEvent *>(event)->position().toPoint())) {
                list->clearSelection();
                NoSelection();
                // Returning true consumes the press, so the list does not handle it as well.
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

QListWidget *TForm7::VisibleList() const
{
    return List(tabs_->currentIndex());
}

void TForm7::NoSelection()
{
    ShowInformation(this, tr("提示"), tr("请选择一个要转换的类型,然后点击“下一步”按钮！"));
}

void TForm7::showEvent(QShowEvent *event)
{
    ApplySkin(this, SettingsPath());
    // Every show starts as Chosen again, including a reshow after the options were cancelled.
    chooserResult_ = TChooserResult::Chosen;
    QDialog::showEvent(event);
}

int TForm7::exec()
{
    for (;;) {
        optionsRequested_ = false;
        running_ = true;
        const int result = QDialog::exec();
        running_ = false;
        if (!optionsRequested_) {
            return result;
        }
        // "下一步" hid the chooser, which ends its own loop; the options window runs from here
        // and a cancel there shows the chooser again, waiting as before.
        if (options_.exec() == QDialog::Accepted) {
            chooserResult_ = TChooserResult::Chosen;
            // The chooser is hidden at this point, so the result is recorded by hand to match the
            // value that is returned.
            setResult(QDialog::Accepted);
            return QDialog::Accepted;
        }
    }
}

void TForm7::Next()
{
    // Only the visible tab counts; a selection left on another tab does not let Next through.
    if (VisibleList()->selectedItems().isEmpty()) {
        NoSelection();
        return;
    }
    // Inside exec() the options must not run nested in the chooser's loop. Next therefore flags
    // the request, and hiding the chooser ends that loop; exec() then runs the options window.
    if (running_) {
        optionsRequested_ = true;
        hide();
        return;
    }
    // Shown without exec(): the options window runs at once.
    hide();
    if (options_.exec() == QDialog::Accepted) {
        accept();
    } else {
        show();
    }
}

void TForm7::reject()
{
    chooserResult_ = TChooserResult::Cancelled;
    QDialog::reject();
}

} // namespace vm
