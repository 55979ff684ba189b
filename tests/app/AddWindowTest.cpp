/*
 * Drives the main window through its add paths (a single add through the chooser and the options
 * window, adds of many files with a format's defaults, and a drop on the task list), then checks
 * the task list, the output files, the saved queue and the settings file that result. The modal
 * windows of an add are stepped through with TSteps, which polls from a timer inside their event
 * loops. Every test slot shares one driver and one scratch folder, and init clears the list before
 * each slot. A slot that changes a combo box or check box sets it back at its end, so the next
 * slot starts from the defaults.
 */
#include "MainWindowDriver.h"
#include "TForm7.h"
#include "TForm8.h"
#include "TestSupport.h"
#include "WindowTestMain.h"
#include "catalogue/SavedQueue.h"
#include "catalogue/SettingsFile.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QTreeWidget>
#include <QUrl>

#include <cmath>
#include <functional>
#include <memory>

using vm::test::MediaFile;

namespace {

// Steps run one after another from inside the modal windows of an add, each once its
// condition holds; at a deadline it gives up and runs `giveUp` (which closes the windows).
class TSteps
{
public:
    // Steps are queued in the order they were added, and only the step at next_ is checked, so a
    // later step never runs before an earlier one.
    void Add(std::function<bool()> ready, std::function<void()> step)
    {
        steps_.push_back({std::move(ready), std::move(step)});
    }
    // Must be called before the call that opens the modal windows. The timer's ticks, delivered
    // inside those windows' event loops, are what run the steps. The 10 s deadline counts from
    // here and covers all steps together, not each one.
    void Start(std::function<void()> giveUp)
    {
        giveUp_ = std::move(giveUp);
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
        deadline_.start();
        timer_.start();
    }
    // Every step ran.
    bool Done() const { return next_ == steps_.size(); }

private:
    void Tick()
    {
        // Done turns true when the last step is queued, not when it has run. Tick stops the timer
        // at the next tick after that.
        if (Done()) {
            timer_.stop();
            return;
        }
        // The timer stops before giveUp_ is called, so giveUp_ runs at most once per Start.
        if (deadline_.elapsed() > 10000) {
            timer_.stop();
            giveUp_();
            return;
        }
        // The ready predicate is polled every 10 ms until it holds. A step whose condition never
        // holds leaves every later step unrun until the deadline.
        if (steps_[next_].first()) {
            // Queued, so that a step which opens a modal window does not stop the ticks.
            QTimer::singleShot(0, &timer_, steps_[next_].second);
            ++next_;
        }
    }

    // Pairs of a ready predicate and the step it gates, in run order.
    std::vector<std::pair<std::function<bool()>, std::function<void()>>> steps_;
    // Index of the first step not yet queued. It equals steps_.size() once Done.
    std::size_t next_ = 0;
    QTimer timer_;
    QElapsedTimer deadline_;
    std::function<void()> giveUp_;
};

} // namespace

// QtTest runs the private slots in the order they are declared, all on the one main window that
// initTestCase starts. A slot relies on the combo boxes being at index 0 and the check box being
// on, as the slots before it leave them.
class AddWindowTest : public QObject
{
    Q_OBJECT

    vm::test::TMainWindowDriver driver_;
    // A fresh folder made in initTestCase. The sources and output folders made by the slots live
    // under it.
    QString scratch_;

    vm::TForm1 *Form() { return driver_.Form(); }
    vm::TForm7 *Chooser() { return driver_.App()->Form7(); }
    vm::TForm8 *Options() { return driver_.App()->Form8(); }
    QTreeWidget *Tasks() { return driver_.Tasks(); }
    // Returns null when no combo box has that object name. Callers dereference the result without
    // checking.
    QComboBox *Combo(const char *name)
    {
        return Form()->findChild<QComboBox *>(QString::fromLatin1(name));
    }

    // A single add whose chooser goes on to the options window, which is cancelled; then
    // `finish` runs on the chooser shown again.
    bool AddCancellingTheOptions(const std::function<void()> &finish)
    {
        // The three steps: the chooser shows and moves on; the options window shows and is
        // cancelled; the chooser shows again on its own and `finish` runs. If the deadline passes,
        // both windows are rejected so that AddSingleFile can return.
        TSteps steps;
        steps.Add([this] { return Chooser()->isVisible(); }, [this] { Chooser()->Next(); });
        steps.Add([this] { return Options()->isVisible(); },
            [this] { Options()->findChild<QPushButton *>(QStringLiteral("btnCancel"))->click(); });
        steps.Add([this] { return Chooser()->isVisible() && !Options()->isVisible(); }, finish);
        steps.Start([this] {
            Options()->reject();
            Chooser()->reject();
        });
        // Blocks in the modal windows' loops until they close. The steps run meanwhile from the
        // timer.
        Form()->AddSingleFile();
        // False when the deadline passed before `finish` was queued.
        const bool done = steps.Done();
        Chooser()->hide(); // a chooser left open by a failing run
        return done;
    }

    void RunBatch()
    {
        Form()->btnStartClick();
        // Waits up to 60 s for the window to return to its ready state, which ends the batch.
        QTRY_COMPARE_WITH_TIMEOUT(Form()->State(), vm::wsReady, 60000);
    }

    // Drops `paths` on the task list as a file manager would and confirms the add's chooser
    // and options window with a format's defaults.
    void DropAndAdd(const QStringList &paths, int format)
    {
        QMimeData data;
        QList<QUrl> urls;
        for (const QString &path : paths) {
            urls << QUrl::fromLocalFile(path);
        }
        data.setUrls(urls);
        QWidget *target = Tasks()->viewport();
        // The drag must be entered and accepted before the drop is sent. Each QVERIFY failure
        // returns only from DropAndAdd, so callers check currentTestFailed themselves.
        QDragEnterEvent enter(
            QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        QVERIFY(drop.isAccepted());
        // The add opens its windows once the drop has returned.
        TSteps steps;
        steps.Add([this] { return Chooser()->isVisible(); },
            [this, format] {
                // Set before Next, so the options window that Next opens sees this format index in
                // the settings.
                Form()->Settings().FormatIndex = format;
                // Queued before Next because Next opens the options window modally and does not
                // return. The queued call runs inside that window's loop and applies its options.
                QTimer::singleShot(0, Options(), [this] { Options()->ApplyOptionsClick(); });
                Chooser()->Next();
            });
        steps.Start([this] { Chooser()->reject(); });
        // Waits for the step to be queued and for the chooser to close, which ends the add. On the
        // deadline, giveUp rejects the chooser, and the wait fails here.
        QTRY_VERIFY_WITH_TIMEOUT(steps.Done() && !Chooser()->isVisible(), 20000);
    }

private slots:
    void initTestCase()
    {
        scratch_ = vm::test::FreshScratch(QStringLiteral("AddWindowTest"));
        // clip.avi is the default source for AddWithDefaults in the slots that do not set their
        // own.
        driver_.Source = MediaFile("clip.avi");
        driver_.Start(scratch_);
    }

    // Runs before every slot, so the rows of each slot start at index 0.
    void init() { Form()->btnClearClick(); }

    // At the default size the source column shows each row's file name, whole up to 40
    // characters, Chinese too, with the full path as its tooltip; longer names lose their middle.
    void theSourceColumnShowsTheFileNames()
    {
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        // The window opens at its default width unless the screen's available width is smaller.
        QCOMPARE(Form()->width(), std::min(vm::TForm1::kDefaultWidth, screen.width()));
        const QString folder = scratch_ + QStringLiteral("/a folder with a long name/子文件夹");
        QVERIFY(QDir().mkpath(folder));
        const QString latin40 = QStringLiteral("holiday-2026-the-whole-family-at-sea.avi");
        // 36 copies of one character plus ".avi" give 40 QChars.
        const QString chinese40 = QString(36, QChar(0x8C6A)) + QStringLiteral(".avi");
        const QString mixed40
            = QStringLiteral("家庭录像 2026 年夏天 in the mountains 第一部分和.avi");
        const QString long90
            = QStringLiteral("start-") + QString(80, QLatin1Char('x')) + QStringLiteral("-end.avi");
        const QStringList names = {latin40, chinese40, mixed40, long90};
        QStringList files;
        for (const QString &name : names) {
            // size() counts UTF-16 units. Every character here is in the Basic Multilingual Plane,
            // so units and characters agree.
            QVERIFY(name == long90 ? name.size() > 40 : name.size() == 40);
            files << folder + QLatin1Char('/') + name;
            QVERIFY(QFile::copy(MediaFile("clip.avi"), files.last()));
        }
        driver_.AddManyWithDefaults(300, files);
        QCOMPARE(Tasks()->topLevelItemCount(), names.size());
        QCoreApplication::processEvents();
        vm::test::SaveScreenshot(Form(), QStringLiteral("main-file-names"));
        for (int row = 0; row < Tasks()->topLevelItemCount(); ++row) {
            const QString path = Tasks()->topLevelItem(row)->text(vm::tcSource);
            const QString name = QFileInfo(path).fileName();
            const QString shown = Form()->VisibleSourceText(row);
            if (name != long90) {
                QCOMPARE(shown, name);
            } else {
                // Cut in the middle: its start and its end stay.
                QVERIFY2(shown.startsWith(QStringLiteral("start-xx"))
                        && shown.endsWith(QStringLiteral("xx-end.avi"))
                        && shown.contains(QChar(0x2026)),
                    qPrintable(shown));
            }
            // The full path is the cell's tooltip.
            const QRect cell = Tasks()->visualItemRect(Tasks()->topLevelItem(row));
            // A point 10 px into the source column at the row's vertical centre, where the tooltip
            // is asked for.
            const QPoint at(
                Tasks()->header()->sectionViewportPosition(vm::tcSource) + 10, cell.center().y());
            QHelpEvent help(QEvent::ToolTip, at, Tasks()->viewport()->mapToGlobal(at));
            QCoreApplication::sendEvent(Tasks()->viewport(), &help);
            // Polled, because the tooltip may be shown after the help event returns.
            QTRY_COMPARE(QToolTip::text(), path);
            QToolTip::hideText();
        }
        // At the smallest size the names are cut in the middle, keeping their extension; the
        // other columns keep their widths.
        const int status = Tasks()->header()->sectionSize(vm::tcStatus);
        Form()->resize(Form()->minimumSize());
        // Polled, because the window system may apply the resize later.
        QTRY_COMPARE(Form()->size(), Form()->minimumSize());
        QCOMPARE(Tasks()->header()->sectionSize(vm::tcStatus), status);
        for (int row = 0; row < Tasks()->topLevelItemCount(); ++row) {
            const QString shown = Form()->VisibleSourceText(row);
            // Besides the ".avi" extension, at least four more characters of the name must remain.
            QVERIFY2(
                shown.endsWith(QStringLiteral(".avi")) && shown.size() >= 8, qPrintable(shown));
        }
        vm::test::SaveScreenshot(Form(), QStringLiteral("main-file-names-narrow"));
        // Back at the default width, every name except long90 must be shown whole again. long90
        // stays cut.
        Form()->resize(std::min(vm::TForm1::kDefaultWidth, screen.width()), Form()->height());
        for (int row = 0; row < Tasks()->topLevelItemCount(); ++row) {
            const QString name
                = QFileInfo(Tasks()->topLevelItem(row)->text(vm::tcSource)).fileName();
            if (name != long90) {
                QTRY_COMPARE(Form()->VisibleSourceText(row), name);
            }
        }
    }

    void cancelledOptionsReturnToAWaitingChooser()
    {
        // Choose again: one task, with the second choice (MP3 on the fourth tab).
        QVERIFY(AddCancellingTheOptions([this] {
            // Index 3 is the fourth tab. Its first entry is the second choice, MP3.
            Chooser()->Tabs()->setCurrentIndex(3);
            // Queued before Next for the same reason as in DropAndAdd: Next does not return while
            // the options window is open.
            QTimer::singleShot(0, Options(), [this] { Options()->ApplyOptionsClick(); });
            Chooser()->Next();
        }));
        QCOMPARE(Tasks()->topLevelItemCount(), 1);
        QCOMPARE(Tasks()->topLevelItem(0)->text(vm::tcOutputType), QStringLiteral("MP3"));
        QVERIFY(!Chooser()->isVisible());
        // Reset, so that later adds see the first tab chosen.
        Chooser()->Tabs()->setCurrentIndex(0);

        // Esc and the frame's close control on the chooser add nothing.
        const std::function<void()> closers[] = {
            [this] { QTest::keyClick(Chooser(), Qt::Key_Escape); }, [this] { Chooser()->close(); }};
        // Each closer runs as the final step on the re-shown chooser. AddCancellingTheOptions is
        // true only if that step was reached. The list keeps its one row, and the chooser reports
        // Cancelled.
        for (const auto &close : closers) {
            QVERIFY(AddCancellingTheOptions(close));
            QCOMPARE(Tasks()->topLevelItemCount(), 1);
            QVERIFY(Chooser()->ChooserResult() == vm::TChooserResult::Cancelled);
            QVERIFY(!Chooser()->isVisible());
        }
    }

    void overwriteNeverLetsTwoRowsShareAFile()
    {
        const QString a = scratch_ + QStringLiteral("/a/x.avi");
        const QString b = scratch_ + QStringLiteral("/b/x.avi");
        QDir().mkpath(scratch_ + QStringLiteral("/a"));
        QDir().mkpath(scratch_ + QStringLiteral("/b"));
        QFile::copy(MediaFile("sample.avi"), a); // 3 s
        QFile::copy(MediaFile("clip.avi"), b); // 1 s
        // An x.mp3 already in the output folder, which overwrite may replace.
        QFile earlier(driver_.Output() + QStringLiteral("/x.mp3"));
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("from an earlier run");
        earlier.close();
        // Index 1 is the overwrite choice of cboExisting. cboParallel is moved off its default as
        // well.
        Combo("cboExisting")->setCurrentIndex(1);
        Combo("cboParallel")->setCurrentIndex(1);
        // Both sources are named x.avi, so both want x.mp3. a (3 s) is added first and takes x.mp3
        // over the earlier file. b (1 s) gets x(New_1).mp3, because a row of the list already
        // claims x.mp3.
        driver_.AddManyWithDefaults(200, {b, a}); // taken last to first: a, then b
        QCOMPARE(Tasks()->topLevelItemCount(), 2);
        RunBatch();
        const std::string out = driver_.Output().toStdString();
        // entryList sorts by name: '(' sorts before '.', so x(New_1).mp3 comes first. The
        // durations then show which source wrote each file.
        QCOMPARE(QDir(driver_.Output()).entryList({QStringLiteral("x*")}),
            QStringList({QStringLiteral("x(New_1).mp3"), QStringLiteral("x.mp3")}));
        QVERIFY(
            std::abs(std::stod(vm::test::Probe(out + "/x.mp3", "format=duration")) - 3.0) < 0.2);
        QVERIFY(std::abs(std::stod(vm::test::Probe(out + "/x(New_1).mp3", "format=duration")) - 1.0)
            < 0.2);
        // Back to the defaults that later slots assume.
        Combo("cboExisting")->setCurrentIndex(0);
        Combo("cboParallel")->setCurrentIndex(0);
    }

    // With overwrite chosen, an output that is a source of the list is refused, at the add and
    // at the batch start (a source added after the row that would write over it): the sources
    // stay byte for byte.
    void overwriteNeverWritesOverASource()
    {
        Form()->btnClearClick();
        const QString mp4 = driver_.Output() + QStringLiteral("/y.mp4");
        const QString avi = driver_.Output() + QStringLiteral("/y.avi");
        QFile::copy(MediaFile("tagged.mp4"), mp4);
        const auto bytes = [](const QString &path) {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        const QByteArray mp4Bytes = bytes(mp4);
        driver_.Messages.clear();
        driver_.AddManyWithDefaults(300, {mp4}); // y.avi is not there yet: y.mp4 → y.avi
        QCOMPARE(Tasks()->topLevelItemCount(), 1);
        QFile::copy(MediaFile("sample.avi"), avi);
        const QByteArray aviBytes = bytes(avi);
        Combo("cboExisting")->setCurrentIndex(1);
        // With overwrite chosen, y.avi's output would be y.avi itself. The add is refused with a
        // single message that begins with kSourceIsOutputText, and the list keeps one row.
        driver_.AddManyWithDefaults(300, {avi}); // its output would be itself
        QCOMPARE(Tasks()->topLevelItemCount(), 1);
        QCOMPARE(driver_.Messages.size(), 1);
        QVERIFY2(driver_.Messages.first().startsWith(QString::fromUtf8(vm::kSourceIsOutputText)),
            qPrintable(driver_.Messages.first()));
        // A second source in the list: the first row's output is now a source.
        Combo("cboExisting")->setCurrentIndex(0);
        driver_.AddManyWithDefaults(300, {avi});
        QCOMPARE(Tasks()->topLevelItemCount(), 2);
        // At the start, with overwrite, row 0's output y.avi is a source, so row 0 fails ("失败")
        // while row 1 completes ("完成"). Both sources keep their bytes, and y(New_1).avi has
        // sample.avi's 3 s.
        Combo("cboExisting")->setCurrentIndex(1);
        RunBatch();
        QCOMPARE(Tasks()->topLevelItem(0)->text(vm::tcStatus), QStringLiteral("失败"));
        QCOMPARE(Tasks()->topLevelItem(1)->text(vm::tcStatus), QStringLiteral("完成"));
        QCOMPARE(bytes(mp4), mp4Bytes);
        QCOMPARE(bytes(avi), aviBytes);
        QVERIFY(std::abs(std::stod(vm::test::Probe(
                             (driver_.Output() + QStringLiteral("/y(New_1).avi")).toStdString(),
                             "format=duration"))
                    - 3.0)
            < 0.2);
        Combo("cboExisting")->setCurrentIndex(0);
        Form()->btnClearClick();
    }

    void rerunsReusePlainNamesInAFolderNamedLikeACopy()
    {
        driver_.Source = MediaFile("clip.avi");
        driver_.AddWithDefaults(200);
        // The output folder chosen after the add is where the batch writes.
        driver_.Folder = scratch_ + QStringLiteral("/Clips(New_1)");
        QDir().mkpath(driver_.Folder);
        Form()->ChooseOutputFolder();
        QCOMPARE(Form()->OutputFolder(), driver_.Folder);
        // Two runs of the same row. The second reuses clip.mp3 instead of making a new name, and
        // nothing is written beside the folder as Clips.mp3.
        RunBatch();
        RunBatch();
        QCOMPARE(
            QDir(driver_.Folder).entryList(QDir::Files), QStringList {QStringLiteral("clip.mp3")});
        QVERIFY(!QFile::exists(scratch_ + QStringLiteral("/Clips.mp3")));
        QCOMPARE(Tasks()->topLevelItem(0)->text(vm::tcStatus), QStringLiteral("完成"));
    }

    void aFailedAddLeavesTheListAsItWas()
    {
        driver_.Source = MediaFile("clip.avi");
        driver_.AddWithDefaults(200);
        driver_.AddWithDefaults(200);
        // The selection is made before the failing add, so the test can check that the add leaves
        // it unchanged.
        Tasks()->setCurrentItem(Tasks()->topLevelItem(0));
        QFile text(scratch_ + QStringLiteral("/notes.avi"));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("not a video");
        text.close();
        // A text file with a video extension, which the probe rejects. The add shows one message
        // and the list and the selection stay as they were.
        driver_.Source = text.fileName();
        driver_.Messages.clear();
        driver_.AddWithDefaults(200);
        QCOMPARE(driver_.Messages.size(), 1);
        QCOMPARE(Tasks()->topLevelItemCount(), 2);
        QCOMPARE(Tasks()->currentItem(), Tasks()->topLevelItem(0));
    }

    void aRowThatFailsAtTheNextStartShowsNoOldProgress()
    {
        const QString source = scratch_ + QStringLiteral("/gone.avi");
        QFile::copy(MediaFile("clip.avi"), source);
        driver_.Source = source;
        driver_.AddWithDefaults(200);
        RunBatch();
        // The first run completes at 100 %. Removing the source makes the next start fail, and the
        // row must then show 0, not the old 100.
        QCOMPARE(driver_.Progress(0), 100);
        QFile::remove(source);
        RunBatch();
        QCOMPARE(Tasks()->topLevelItem(0)->text(vm::tcStatus), QStringLiteral("失败"));
        QCOMPARE(driver_.Progress(0), 0);
    }

    void theSnapshotIconsContextMenuIsTheSettingsMenu()
    {
        auto *icon = Form()->findChild<QToolButton *>(QStringLiteral("Image26"));
        auto *menu = Form()->findChild<QMenu *>(QStringLiteral("pmSnapshot"));
        // Starts at -1 so the wait can tell "not yet checked" from "checked". It is held by a
        // shared_ptr so the queued lambda and the test share it.
        const auto shown = std::make_shared<int>(-1);
        // Queued before the event is sent, because the menu runs its own loop inside sendEvent.
        // The queued call runs in that loop, records whether the menu is visible and closes it,
        // which lets sendEvent return.
        QTimer::singleShot(0, menu, [menu, shown] {
            *shown = menu->isVisible() ? 1 : 0;
            menu->close();
        });
        QContextMenuEvent event(
            QContextMenuEvent::Mouse, QPoint(2, 2), icon->mapToGlobal(QPoint(2, 2)));
        QCoreApplication::sendEvent(icon, &event);
        QTRY_VERIFY(*shown >= 0);
        QCOMPARE(*shown, 1);
    }

    void everyColumnShowsWithThreeRowsConverting()
    {
        // A slow source keeps the rows converting long enough to be seen.
        driver_.Source = MediaFile("slow.avi");
        for (int i = 0; i < 3; ++i) {
            driver_.AddWithDefaults(300);
        }
        // With cboParallel at index 2, all three rows are expected to reach the converting status
        // ("转换中...").
        Combo("cboParallel")->setCurrentIndex(2);
        Form()->btnStartClick();
        for (int row = 0; row < 3; ++row) {
            QTRY_COMPARE_WITH_TIMEOUT(
                Tasks()->topLevelItem(row)->text(vm::tcStatus), QStringLiteral("转换中..."), 30000);
        }
        vm::test::SaveScreenshot(Form(), QStringLiteral("main-three-converting"));
        QVERIFY(!Tasks()->horizontalScrollBar()->isVisible());
        const QHeaderView *header = Tasks()->header();
        // Each column must lie wholly inside the viewport and be at least 30 px wide, and there
        // must be no horizontal scroll bar.
        for (int column = 0; column < Tasks()->columnCount(); ++column) {
            QVERIFY2(header->sectionViewportPosition(column) >= 0
                    && header->sectionViewportPosition(column) + header->sectionSize(column)
                        <= Tasks()->viewport()->width(),
                qPrintable(Tasks()->headerItem()->text(column)));
            QVERIFY(header->sectionSize(column) >= 30);
        }
        // Stopped and waited for until ready, so the next slot finds an idle window. Then
        // cboParallel is set back to its default.
        Form()->btnStopClick();
        QTRY_COMPARE_WITH_TIMEOUT(Form()->State(), vm::wsReady, 30000);
        Combo("cboParallel")->setCurrentIndex(0);
    }

    // A folder tree of three levels with names repeated across its subfolders, dropped on the
    // task list: with "保持文件夹结构" on (the default) each output lands in the same subfolder
    // of the output folder, made at the batch start (the add leaves none behind); the saved
    // queue keeps each row's subfolder. Turned off (and stored), the next start puts them side
    // by side, told apart by "(New_n)". ffprobe's lengths tell which source each output is.
    void aDroppedFolderTreeIsKeptUnlessTurnedOff()
    {
        auto *keep = Form()->findChild<QCheckBox *>(QStringLiteral("chkKeepFolders"));
        QVERIFY(keep);
        QVERIFY(keep->isChecked());
        const QString tree = scratch_ + QStringLiteral("/tree");
        // Each source has its own length, which identifies the source of each output. Two of the
        // files share the name x.m4a and two share a/.
        const std::pair<const char *, double> sources[]
            = {{"a/b/x.m4a", 0.5}, {"a/y.m4a", 1.0}, {"c/x.m4a", 1.5}, {"x.m4a", 2.0}};
        for (const auto &[name, seconds] : sources) {
            const QString file = tree + QLatin1Char('/') + QLatin1String(name);
            QVERIFY(QDir().mkpath(QFileInfo(file).path()));
            int code = -1;
            // Makes an AAC file of a sine tone of the given length. The exit code must be 0.
            vm::test::RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i sine=d="
                    + std::to_string(seconds) + " -c:a aac '" + file.toStdString() + "'",
                &code);
            QCOMPARE(code, 0);
        }
        driver_.Folder = scratch_ + QStringLiteral("/kept");
        QVERIFY(QDir().mkpath(driver_.Folder));
        Form()->ChooseOutputFolder();

        DropAndAdd({tree}, 200);
        // A QVERIFY failure inside DropAndAdd returns only from it, so the slot stops here.
        if (QTest::currentTestFailed()) {
            return;
        }
        QCOMPARE(Tasks()->topLevelItemCount(), 4);
        // Row 0 is the deepest file, a/b/x.m4a.
        QCOMPARE(Tasks()->topLevelItem(0)->text(vm::tcSource), tree + QStringLiteral("/a/b/x.m4a"));
        // Right after the add, the output folder is still empty. The subfolders are made only at
        // the batch start.
        QCOMPARE(QDir(driver_.Folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
            QStringList {});
        const std::string queue = vm::QueueFilePath(driver_.SettingsFile().toStdString());
        // Polled, since the queue file may be written after the add returns. Row 0 keeps "a/b",
        // and the top-level x.m4a, row 3, keeps no subfolder.
        QTRY_VERIFY(vm::LoadQueue(queue).size() == 4 && vm::LoadQueue(queue)[0].Subfolder == "a/b");
        QCOMPARE(vm::LoadQueue(queue)[3].Subfolder, std::string());
        vm::test::SaveScreenshot(Form(), QStringLiteral("main-folder-tree"));
        RunBatch();
        const auto lengthOf = [](const QString &file) {
            const std::string text = vm::test::Probe(file.toStdString(), "format=duration");
            return text.empty() ? -1.0 : std::stod(text);
        };
        const std::pair<const char *, double> kept[]
            = {{"a/b/x.mp3", 0.5}, {"a/y.mp3", 1.0}, {"c/x.mp3", 1.5}, {"x.mp3", 2.0}};
        for (const auto &[name, seconds] : kept) {
            QVERIFY2(std::abs(lengthOf(driver_.Folder + QLatin1Char('/') + QLatin1String(name))
                         - seconds)
                    < 0.2,
                name);
        }
        // Only x.mp3 sits at the top as a file. The others are in their subfolders.
        QCOMPARE(
            QDir(driver_.Folder).entryList(QDir::Files), QStringList {QStringLiteral("x.mp3")});

        // Unchecking writes KeepFolderTree=0 to the settings file at once, before any start.
        keep->setChecked(false);
        QCOMPARE(vm::IniRead(driver_.SettingsFile().toStdString(), "Output", "KeepFolderTree"),
            std::string("0"));
        driver_.Folder = scratch_ + QStringLiteral("/flat");
        QVERIFY(QDir().mkpath(driver_.Folder));
        Form()->ChooseOutputFolder();
        RunBatch();
        const std::pair<const char *, double> flat[]
            = {{"x.mp3", 0.5}, {"y.mp3", 1.0}, {"x(New_1).mp3", 1.5}, {"x(New_2).mp3", 2.0}};
        for (const auto &[name, seconds] : flat) {
            QVERIFY2(std::abs(lengthOf(driver_.Folder + QLatin1Char('/') + QLatin1String(name))
                         - seconds)
                    < 0.2,
                name);
        }
        // Exactly four entries and no subfolders in the flat output folder.
        QCOMPARE(QDir(driver_.Folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 4);
        // Turned back on, matching the default that the slot found.
        keep->setChecked(true);
    }
};

int main(int argc, char **argv)
{
    return vm::test::RunWindowTest<AddWindowTest>(argc, argv);
}

#include "AddWindowTest.moc"
