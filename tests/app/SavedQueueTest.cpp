#include "catalogue/SavedQueue.h"
#include "SafeFiles.h"
#include "catalogue/SettingsFile.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace vm {
namespace {

class SavedQueue : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder_ = fs::temp_directory_path() / ("vidmarn-queue-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        path_ = QueueFilePath((folder_ / "system.ini").string());
    }
    void TearDown() override { fs::remove_all(folder_); }

    fs::path folder_;
    std::string path_;
};

// Every kind of field survives the round trip, also texts with the escape character, line
// breaks, "=" and Chinese, negative numbers and fractions.
TEST_F(SavedQueue, TasksComeBackAsTheyWereStored)
{
    TQueuedTask converted;
    converted.Done = true;
    converted.Input.FileName = "/媒体/片段 1.avi";
    converted.Input.StartTime = 1500000;
    converted.Input.ExtraOptions = "ss=1\r\nt=2\\n";
    converted.Output.FileName = "/输出/片段 1(New_2).mp4";
    converted.Output.VideoCodec = "libx264";
    converted.Output.VideoBitrate = 768000;
    converted.Output.MuxDelay = 0.7f;
    converted.Output.DisableSubtitle = true;
    converted.Output.AudioTracks = "chi,eng";
    converted.Output.Subtitles = "burn:#2";
    converted.Output.RecordingTime = -5;
    converted.Output.Info.TimeStamp = 46000.123456789;
    converted.Output.Info.Title = "a=b\nc";
    TQueuedTask waiting;
    waiting.Input.FileName = "/media/a/b/b.mkv";
    waiting.Output.FileName = "/out/a/b/b.mp3";
    waiting.Output.DisableVideo = true;
    waiting.Subfolder = "a/b"; // found below an added folder "/media"

    ASSERT_TRUE(SaveQueue(path_, {converted, waiting, TQueuedTask {}}));
    EXPECT_EQ(path_, (folder_ / "queue.ini").string());
    const std::vector<TQueuedTask> loaded = LoadQueue(path_);
    ASSERT_EQ(loaded.size(), 3u);
    EXPECT_TRUE(loaded[0].Done);
    EXPECT_EQ(loaded[0].Input, converted.Input);
    EXPECT_EQ(loaded[0].Output, converted.Output);
    EXPECT_FALSE(loaded[1].Done);
    EXPECT_EQ(loaded[1].Output, waiting.Output);
    EXPECT_EQ(loaded[1].Subfolder, "a/b");
    EXPECT_EQ(loaded[0].Subfolder, "");
    EXPECT_EQ(loaded[2].Output, TOutputOptions {});
    EXPECT_FALSE(fs::exists(path_ + ".new")) << "the temporary file was renamed";

    // An empty list replaces the old one.
    ASSERT_TRUE(SaveQueue(path_, {}));
    EXPECT_TRUE(LoadQueue(path_).empty());
}

// A missing file is an empty list; lines that do not belong are passed over and values that
// do not parse keep the field's default.
TEST_F(SavedQueue, DamagedFilesGiveWhatCanBeRead)
{
    EXPECT_TRUE(LoadQueue(path_).empty());
    fs::create_directories(folder_);
    std::ofstream(path_) << "Input.FileName=/before/any/task.avi\n"
                            "[Task]\n"
                            "Input.FileName=/a.avi\n"
                            "Output.VideoBitrate=fast\n"
                            "Output.AudioBitrate=128000x\n"
                            "Output.DisableAudio=yes\n"
                            "Output.Unknown=1\n"
                            "Subfolder=../../etc\n"
                            "no equals sign\n"
                            "[Task]\n"
                            "Subfolder=/abs\n"
                            "Output.FileName=/b.mp3\n"
                            "Input.ExtraOptions=ends in \\";
    const std::vector<TQueuedTask> loaded = LoadQueue(path_);
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0].Input.FileName, "/a.avi");
    EXPECT_EQ(loaded[0].Output.VideoBitrate, -1);
    EXPECT_EQ(loaded[0].Output.AudioBitrate, -1);
    EXPECT_FALSE(loaded[0].Output.DisableAudio);
    EXPECT_EQ(loaded[0].Subfolder, "") << "a subfolder never leads out of the output folder";
    EXPECT_EQ(loaded[1].Subfolder, "");
    EXPECT_EQ(loaded[1].Output.FileName, "/b.mp3");
    EXPECT_EQ(loaded[1].Input.ExtraOptions, "ends in \\");
}

// A list that cannot be written leaves the old one as it was, and no temporary file behind.
TEST_F(SavedQueue, AFailedWriteKeepsTheOldList)
{
    TQueuedTask task;
    task.Input.FileName = "/a.avi";
    ASSERT_TRUE(SaveQueue(path_, {task}));
    // The disk takes no more than a few bytes per file (as a full disk would), root or not.
    struct sigaction ignore
    {
    };
    struct sigaction old
    {
    };
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &old), 0);
    rlimit limit {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    rlimit small = limit;
    small.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool saved = SaveQueue(path_, std::vector<TQueuedTask>(50, task));
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::sigaction(SIGXFSZ, &old, nullptr);
    EXPECT_FALSE(saved);
    EXPECT_EQ(LoadQueue(path_).size(), 1u);
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder_)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string> {"queue.ini", "queue.ini.lock"}));
}

// The temporary file of a writer killed before its rename is removed by the next save; one a
// live writer holds stays.
TEST_F(SavedQueue, AKilledWritersTemporaryFileGoesWithTheNextSave)
{
    ASSERT_TRUE(SaveQueue(path_, {}));
    const std::string leftover = (folder_ / ".queue.ini.Ab12Cd.tmp").string();
    std::ofstream(leftover) << "[Task]\n";
    const TPrivateFile live(path_, kStateFileSuffix);
    ASSERT_TRUE(SaveQueue(path_, {TQueuedTask {}}));
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_TRUE(fs::exists(live.Name()));
    EXPECT_EQ(LoadQueue(path_).size(), 1u);
}

// The list one writer saves: `rows` rows whose sources name the writer and the save.
std::vector<TQueuedTask> WriterList(char writer, int rows, int save)
{
    std::vector<TQueuedTask> tasks(static_cast<std::size_t>(rows));
    for (int row = 0; row < rows; ++row) {
        tasks[static_cast<std::size_t>(row)].Input.FileName = std::string("/") + writer + "/"
            + std::to_string(save) + "/" + std::to_string(row) + ".avi";
        tasks[static_cast<std::size_t>(row)].Output.Info.Comment = std::string(200, writer);
    }
    return tasks;
}

// Two processes save the list 200 times each while this one reads it: every read is one whole
// list of one save of one writer, and no save fails.
TEST_F(SavedQueue, TwoWritersAndAReaderNeverSeeAPart)
{
    constexpr int kSaves = 200;
    struct TWriter
    {
        char Name;
        int Rows;
    };
    const TWriter writers[] = {{'a', 7}, {'b', 13}};
    ASSERT_TRUE(SaveQueue(path_, WriterList('a', 7, -1)));
    std::vector<pid_t> children;
    for (const TWriter &writer : writers) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int failed = 0;
            for (int save = 0; save < kSaves; ++save) {
                failed += SaveQueue(path_, WriterList(writer.Name, writer.Rows, save)) ? 0 : 1;
            }
            ::_exit(failed > 0 ? 1 : 0);
        }
        children.push_back(child);
    }
    int reads = 0;
    std::vector<int> statuses(children.size(), -1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const auto running = [&] {
        bool any = false;
        for (std::size_t i = 0; i < children.size(); ++i) {
            if (statuses[i] < 0 && ::waitpid(children[i], &statuses[i], WNOHANG) == 0) {
                statuses[i] = -1;
                any = true;
            }
        }
        return any;
    };
    // "/<writer>/<save>/<row>.avi": one writer, one save, its rows in order; else what is wrong.
    const auto problem = [](const std::vector<TQueuedTask> &read) -> std::string {
        if (read.empty()) {
            return "no rows";
        }
        const std::string first = read[0].Input.FileName;
        const char writer = first.size() > 1 ? first[1] : '?';
        const std::string save = first.substr(0, first.find('/', 3) + 1);
        const std::size_t rows = writer == 'a' ? 7 : writer == 'b' ? 13 : 0;
        if (read.size() != rows) {
            return std::to_string(read.size()) + " rows, the first " + first;
        }
        for (std::size_t row = 0; row < read.size(); ++row) {
            if (read[row].Input.FileName != save + std::to_string(row) + ".avi"
                || read[row].Output.Info.Comment != std::string(200, writer)) {
                return "row " + std::to_string(row) + " is " + read[row].Input.FileName
                    + " in a list of " + first;
            }
        }
        return {};
    };
    std::string wrong;
    while (wrong.empty() && running() && std::chrono::steady_clock::now() < deadline) {
        wrong = problem(LoadQueue(path_));
        ++reads;
    }
    EXPECT_EQ(wrong, "") << "read " << reads;
    for (std::size_t i = 0; i < children.size(); ++i) {
        if (statuses[i] < 0) {
            ::kill(children[i], SIGKILL);
            ::waitpid(children[i], &statuses[i], 0);
            ADD_FAILURE() << "writer " << i << " did not end in time";
        }
        EXPECT_TRUE(WIFEXITED(statuses[i]) && WEXITSTATUS(statuses[i]) == 0)
            << "writer " << i << ": a save failed";
    }
    EXPECT_GT(reads, 0);
    const std::vector<TQueuedTask> last = LoadQueue(path_);
    ASSERT_FALSE(last.empty());
    EXPECT_NE(last[0].Input.FileName.find("/199/"), std::string::npos);
}

// Two processes each store 100 settings keys of their own in one settings file at once: every
// key of both is there afterwards (each change is read, made and written under the lock).
TEST_F(SavedQueue, TwoSettingsWritersKeepEachOthersKeys)
{
    const std::string ini = (folder_ / "system.ini").string();
    std::vector<pid_t> children;
    for (const char *section : {"First", "Second"}) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int failed = 0;
            for (int key = 0; key < 100; ++key) {
                failed += IniWrite(ini, section, "Key" + std::to_string(key), std::to_string(key))
                    ? 0
                    : 1;
            }
            ::_exit(failed > 0 ? 1 : 0);
        }
        children.push_back(child);
    }
    for (const pid_t child : children) {
        int status = -1;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (const char *section : {"First", "Second"}) {
        for (int key = 0; key < 100; ++key) {
            EXPECT_EQ(IniRead(ini, section, "Key" + std::to_string(key)), std::to_string(key))
                << section << " " << key;
        }
    }
}

} // namespace
} // namespace vm
