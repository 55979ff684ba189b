// Every window and menu in the language of the locale the test runs under (one run per locale,
// VIDMARN_EXPECT_LANGUAGE "en" or "zh"): no Chinese under English, the designed texts under
// Chinese, no text cut at the default window size; and values stored under one language read
// the same under the other.
#include "MainWindowDriver.h"
#include "TForm4.h"
#include "TForm5.h"
#include "TForm6.h"
#include "TForm7.h"
#include "TForm8.h"
#include "TForm9.h"
#include "Translation.h"
#include "WindowTestMain.h"
#include "catalogue/SettingsFile.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

using vm::test::MediaFile;

namespace {

// A Chinese character or a full-width sign.
bool HasCjk(const QString &text)
{
    for (const QChar c : text) {
        if ((c.unicode() >= 0x3000 && c.unicode() <= 0x9FFF)
            || (c.unicode() >= 0xFF00 && c.unicode() <= 0xFFEF)) {
            return true;
        }
    }
    return false;
}

struct TShown
{
    QString Where;
    QString Text;
};

void AddText(QList<TShown> &texts, const QString &where, const QString &text)
{
    if (!text.isEmpty()) {
        texts.append({where, text});
    }
}

// The entries of a menu and of its submenus.
void AddMenuTexts(QList<TShown> &texts, const QMenu *menu, const QString &where)
{
    AddText(texts, where, menu->title());
    for (const QAction *action : menu->actions()) {
        AddText(texts, where + QStringLiteral(" > ") + action->text(), action->text());
        AddText(texts, where + QStringLiteral(" > ") + action->text(), action->statusTip());
        if (action->menu()) {
            AddMenuTexts(texts, action->menu(), where + QStringLiteral(" > ") + action->text());
        }
    }
}

// What a widget shows of its own: its text, its entries, its tips.
void AddWidgetTexts(QList<TShown> &texts, const QWidget *w, const QString &where)
{
    AddText(texts, where, w->toolTip());
    AddText(texts, where, w->statusTip());
    if (const auto *label = qobject_cast<const QLabel *>(w)) {
        AddText(texts, where, label->text());
    } else if (const auto *button = qobject_cast<const QAbstractButton *>(w)) {
        AddText(texts, where, button->text());
    } else if (const auto *group = qobject_cast<const QGroupBox *>(w)) {
        AddText(texts, where, group->title());
    } else if (const auto *combo = qobject_cast<const QComboBox *>(w)) {
        for (int i = 0; i < combo->count(); ++i) {
            AddText(texts, where, combo->itemText(i));
        }
    } else if (const auto *tabs = qobject_cast<const QTabWidget *>(w)) {
        for (int i = 0; i < tabs->count(); ++i) {
            AddText(texts, where, tabs->tabText(i));
        }
    } else if (const auto *list = qobject_cast<const QListWidget *>(w)) {
        for (int i = 0; i < list->count(); ++i) {
            AddText(texts, where, list->item(i)->text());
        }
    } else if (const auto *tree = qobject_cast<const QTreeWidget *>(w)) {
        for (int i = 0; i < tree->columnCount(); ++i) {
            AddText(texts, where, tree->headerItem()->text(i));
        }
        for (int row = 0; row < tree->topLevelItemCount(); ++row) {
            // The source column holds a file name; the others are the program's.
            for (int i = 2; i < tree->columnCount(); ++i) {
                AddText(texts, where, tree->topLevelItem(row)->text(i));
                AddText(texts, where, tree->topLevelItem(row)->toolTip(i));
            }
        }
    } else if (const auto *edit = qobject_cast<const QLineEdit *>(w)) {
        AddText(texts, where, edit->placeholderText());
    } else if (const auto *plain = qobject_cast<const QPlainTextEdit *>(w)) {
        AddText(texts, where, plain->toPlainText());
    }
}

// Every text a window shows: its title, its visible widgets and all its menus.
QList<TShown> ShownTexts(QWidget *window)
{
    QList<TShown> texts;
    const QString name = window->objectName();
    AddText(texts, name + QStringLiteral(" title"), window->windowTitle());
    for (const QWidget *w : window->findChildren<QWidget *>()) {
        if (const auto *menu = qobject_cast<const QMenu *>(w)) {
            AddMenuTexts(texts, menu, name + QLatin1Char(' ') + menu->objectName());
        } else if (w->isVisible()) {
            AddWidgetTexts(texts, w, name + QLatin1Char(' ') + w->objectName());
        }
    }
    return texts;
}

// The visible texts wider than their widget (labels, buttons, group titles, combo entries,
// column headers).
QStringList CutTexts(QWidget *window)
{
    QStringList cut;
    const auto note = [&cut](const QWidget *w, const QString &text, int need, int room) {
        if (need > room) {
            cut << QStringLiteral("%1 \"%2\": %3 > %4")
                       .arg(w->objectName(), text)
                       .arg(need)
                       .arg(room);
        }
    };
    for (const QWidget *w : window->findChildren<QWidget *>()) {
        if (!w->isVisible()) {
            continue;
        }
        const QFontMetrics metrics = w->fontMetrics();
        if (const auto *label = qobject_cast<const QLabel *>(w); label && !label->wordWrap()) {
            for (const QString &line : label->text().split(QLatin1Char('\n'))) {
                note(w, line, metrics.horizontalAdvance(line), label->contentsRect().width());
            }
        } else if (qobject_cast<const QToolButton *>(w)) {
            const QString text = static_cast<const QToolButton *>(w)->text().trimmed();
            note(w, text, metrics.horizontalAdvance(text), w->width() - 4);
        } else if (const auto *button = qobject_cast<const QAbstractButton *>(w)) {
            note(w, button->text(), button->sizeHint().width(), w->width());
        } else if (const auto *group = qobject_cast<const QGroupBox *>(w)) {
            note(w, group->title(), metrics.horizontalAdvance(group->title()), w->width() - 16);
        } else if (const auto *combo = qobject_cast<const QComboBox *>(w)) {
            note(w, combo->currentText(), metrics.horizontalAdvance(combo->currentText()),
                w->width() - 24);
        } else if (const auto *tree = qobject_cast<const QTreeWidget *>(w)) {
            for (int i = 0; i < tree->columnCount(); ++i) {
                const QString text = tree->headerItem()->text(i);
                note(w, text, metrics.horizontalAdvance(text) + 8, tree->header()->sectionSize(i));
            }
        }
    }
    return cut;
}

} // namespace

class LanguageWindowTest : public QObject
{
    Q_OBJECT

    vm::test::TMainWindowDriver driver_;
    QString scratch_;
    bool chinese_ = false;
    QString shots_; // "en" or "zh" in the runs that save screenshots, else empty
    QList<TShown> seen_; // everything shown by the windows checked so far

    vm::TVidmarnApplication *App() { return driver_.App(); }
    vm::TForm1 *Form() { return driver_.Form(); }

    // Shows a window at its default size, takes its texts and checks none is cut.
    void Inspect(QWidget *window, const char *screenshot = nullptr)
    {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        const QStringList cut = CutTexts(window);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
        seen_ << ShownTexts(window);
        if (screenshot && !shots_.isEmpty()) {
            vm::test::SaveScreenshot(
                window, QStringLiteral("language-%1-%2").arg(QLatin1String(screenshot), shots_));
        }
    }

    QString QueueText() const
    {
        QFile file(scratch_ + QStringLiteral("/queue.ini"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Adds sample.avi with the defaults of a format; the task list as saved.
    QString AddAndSave(int format)
    {
        Form()->btnClearClick();
        [&] {
            QTRY_COMPARE(driver_.Tasks()->topLevelItemCount(), 0);
            QTRY_VERIFY(!QueueText().contains(QStringLiteral("sample.avi")));
        }();
        driver_.Source = MediaFile("sample.avi");
        driver_.AddWithDefaults(format);
        [&] { QTRY_VERIFY(QueueText().contains(QStringLiteral("sample.avi"))); }();
        return QueueText();
    }

    // Converts the list; the one output file's bytes, the file removed.
    QByteArray Converted()
    {
        Form()->btnStartClick();
        [&] { QTRY_COMPARE_WITH_TIMEOUT(Form()->State(), vm::wsReady, 120000); }();
        const QDir out(driver_.Output());
        const QStringList files = out.entryList(QDir::Files);
        if (files.size() != 1) {
            return "no single output: " + files.join(QLatin1Char(' ')).toUtf8();
        }
        QFile file(out.filePath(files.first()));
        const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        file.remove();
        return bytes;
    }

private slots:
    void initTestCase()
    {
        chinese_ = qgetenv("VIDMARN_EXPECT_LANGUAGE") == "zh";
        const QString locale = QString::fromLocal8Bit(qgetenv("VIDMARN_TEST_LOCALE"));
        // One picture per language: the runs under the other locales would overwrite them.
        if (locale == QLatin1String("en_US.UTF-8") || locale == QLatin1String("zh_CN.UTF-8")) {
            shots_ = locale.left(2);
        }
        scratch_ = vm::test::FreshScratch(QStringLiteral("LanguageWindowTest-") + locale);
        driver_.Start(scratch_);
        QCOMPARE(
            vm::ShownLanguage(), chinese_ ? vm::TLanguage::lgChinese : vm::TLanguage::lgEnglish);
    }

    void everyWindowAtItsDefaultSize()
    {
        driver_.Source = MediaFile("sample.avi");
        driver_.AddWithDefaults(300);
        QTRY_COMPARE(driver_.Tasks()->topLevelItemCount(), 1);
        Inspect(Form(), "main");
        vm::TConversionSettings &settings = Form()->Settings();
        settings.ResetSettings();
        settings.FormatIndex = 300;
        settings.SourceFile = MediaFile("sample.avi").toStdString();
        Inspect(App()->Form7(), "chooser");
        App()->Form7()->hide();
        Inspect(App()->Form8(), "options");
        App()->Form8()->hide();
        for (QDialog *dialog : std::initializer_list<QDialog *> {
                 App()->Form4(), App()->Form5(), App()->Form6(), App()->Form9()}) {
            Inspect(dialog);
            dialog->hide();
        }
        QVERIFY(seen_.size() > 150);
    }

    void messageBoxes()
    {
        driver_.Messages.clear();
        // A file that is no media, and a removal without a selected row.
        const QString junk = scratch_ + QStringLiteral("/junk.avi");
        QFile file(junk);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a video");
        file.close();
        driver_.Source = junk;
        driver_.AddWithDefaults(300);
        QTRY_COMPARE(driver_.Messages.size(), 1);
        driver_.Tasks()->clearSelection();
        driver_.Tasks()->setCurrentItem(nullptr);
        Form()->btnRemoveClick();
        QTRY_COMPARE(driver_.Messages.size(), 2);
        for (const QString &message : driver_.Messages) {
            seen_.append({QStringLiteral("message box"), QString(message).remove(junk)});
        }
    }

    // "语言 / Language" stores the choice for the next start, which follows it whatever the
    // locale says; --lang wins for one run.
    void theLanguageMenuAndTheCommandLine()
    {
        const QString settings = driver_.SettingsFile();
        for (const char *code : {"en", "zh"}) {
            auto *entry = Form()->findChild<QAction *>(
                QStringLiteral("actLanguage_") + QLatin1String(code));
            QVERIFY(entry);
            const int shown = driver_.Messages.size();
            entry->trigger();
            QCOMPARE(driver_.Messages.size(), shown + 1);
            QCOMPARE(vm::IniRead(settings.toStdString(), vm::kLanguageSection, vm::kLanguageKey),
                std::string(code));
            QCOMPARE(vm::WindowLanguage(settings, std::nullopt), *vm::ParseLanguage(code));
        }
        QCOMPARE(vm::WindowLanguage(settings, vm::TLanguage::lgEnglish), vm::TLanguage::lgEnglish);
        vm::IniWrite(settings.toStdString(), vm::kLanguageSection, vm::kLanguageKey, "");
        QCOMPARE(vm::WindowLanguage(settings, std::nullopt), vm::ShownLanguage());

        QStringList arguments {QStringLiteral("vidmarn"), QStringLiteral("--lang"),
            QStringLiteral("en"), QStringLiteral("a.avi"), QStringLiteral("--lang=zh"),
            QStringLiteral("b.avi")};
        QCOMPARE(vm::TakeLanguageArgument(arguments), vm::TLanguage::lgChinese);
        QCOMPARE(arguments,
            QStringList(
                {QStringLiteral("vidmarn"), QStringLiteral("a.avi"), QStringLiteral("b.avi")}));
        arguments = QStringList {QStringLiteral("vidmarn"), QStringLiteral("--lang=fr"),
            QStringLiteral("c.avi"), QStringLiteral("--lang")};
        QCOMPARE(vm::TakeLanguageArgument(arguments), std::nullopt);
        QCOMPARE(arguments, QStringList({QStringLiteral("vidmarn"), QStringLiteral("c.avi")}));
    }

    // The task list saved after the same add under this language and under the other one is
    // the same, and so is the file the batch makes of it: the stored values are the designed
    // texts, never what a list shows.
    void storedValuesDoNotDependOnTheLanguage()
    {
        const vm::TLanguage own = vm::ShownLanguage();
        const vm::TLanguage other = chinese_ ? vm::TLanguage::lgEnglish : vm::TLanguage::lgChinese;
        for (const int format : {300, 102, 19, 209}) {
            const QString here = AddAndSave(format);
            const QByteArray convertedHere = format == 300 ? Converted() : QByteArray();
            // The finished rows, their tips and the batch's line in the status bar.
            seen_ << ShownTexts(Form());
            seen_.append({QStringLiteral("status bar"), Form()->statusBar()->currentMessage()});
            App()->UseLanguage(other);
            const QString there = AddAndSave(format);
            const QByteArray convertedThere = format == 300 ? Converted() : QByteArray();
            App()->UseLanguage(own);
            QVERIFY(!QTest::currentTestFailed());
            QCOMPARE(there, here);
            QVERIFY(convertedHere == convertedThere);
        }
    }

    // Under English nothing shows Chinese but the names of the languages in their own; under
    // Chinese the designed texts show as designed.
    void theLanguageOfEveryText()
    {
        const QStringList ownNames {QStringLiteral("语言 / Language"), QStringLiteral("中文")};
        QStringList chinese;
        for (const TShown &shown : std::as_const(seen_)) {
            if (HasCjk(shown.Text) && !ownNames.contains(shown.Text)) {
                chinese << shown.Where + QStringLiteral(": ") + shown.Text;
            }
        }
        const QStringList designed {QStringLiteral("添加一个视频文件"), QStringLiteral("序号"),
            QStringLiteral("准备"), QStringLiteral("自动生成相应的新文件名"),
            QStringLiteral("选择转换格式"), QStringLiteral("AVI与MPEG视频格式"),
            QStringLiteral("电脑上使用的AVI视频"), QStringLiteral("选项设置"),
            QStringLiteral("Divx 5 视频压缩器"), QStringLiteral("528 kbps(中等质量)"),
            QStringLiteral("关于软件"), QStringLiteral("密码窗口"), QStringLiteral("网上升级"),
            QStringLiteral("视频信息提示"), QStringLiteral("音量保持不变"),
            QStringLiteral("请先选择您需要删除的项目！")};
        QStringList missing;
        for (const QString &text : designed) {
            const bool shown = std::any_of(seen_.cbegin(), seen_.cend(),
                [&text](const TShown &s) { return s.Text.contains(text); });
            if (shown != chinese_) {
                missing << text;
            }
        }
        if (chinese_) {
            QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char('\n'))));
        } else {
            QVERIFY2(chinese.isEmpty(), qPrintable(chinese.join(QLatin1Char('\n'))));
            QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char('\n'))));
        }
    }
};

int main(int argc, char **argv)
{
    return vm::test::RunWindowTest<LanguageWindowTest>(argc, argv);
}

#include "LanguageWindowTest.moc"
