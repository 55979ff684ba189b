#include "catalogue/SavedQueue.h"

#include <gtest/gtest.h>

#include <unistd.h>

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
    converted.Output.RecordingTime = -5;
    converted.Output.Info.TimeStamp = 46000.123456789;
    converted.Output.Info.Title = "a=b\nc";
    TQueuedTask waiting;
    waiting.Input.FileName = "/media/b.mkv";
    waiting.Output.FileName = "/out/b.mp3";
    waiting.Output.DisableVideo = true;

    ASSERT_TRUE(SaveQueue(path_, {converted, waiting, TQueuedTask {}}));
    EXPECT_EQ(path_, (folder_ / "queue.ini").string());
    const std::vector<TQueuedTask> loaded = LoadQueue(path_);
    ASSERT_EQ(loaded.size(), 3u);
    EXPECT_TRUE(loaded[0].Done);
    EXPECT_EQ(loaded[0].Input, converted.Input);
    EXPECT_EQ(loaded[0].Output, converted.Output);
    EXPECT_FALSE(loaded[1].Done);
    EXPECT_EQ(loaded[1].Output, waiting.Output);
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
                            "no equals sign\n"
                            "[Task]\n"
                            "Output.FileName=/b.mp3\n"
                            "Input.ExtraOptions=ends in \\";
    const std::vector<TQueuedTask> loaded = LoadQueue(path_);
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0].Input.FileName, "/a.avi");
    EXPECT_EQ(loaded[0].Output.VideoBitrate, -1);
    EXPECT_EQ(loaded[0].Output.AudioBitrate, -1);
    EXPECT_FALSE(loaded[0].Output.DisableAudio);
    EXPECT_EQ(loaded[1].Output.FileName, "/b.mp3");
    EXPECT_EQ(loaded[1].Input.ExtraOptions, "ends in \\");
}

// A list that cannot be written leaves the old one as it was.
TEST_F(SavedQueue, AFailedWriteKeepsTheOldList)
{
    TQueuedTask task;
    task.Input.FileName = "/a.avi";
    ASSERT_TRUE(SaveQueue(path_, {task}));
    fs::create_directory(path_ + ".new"); // the temporary name is taken by a folder
    EXPECT_FALSE(SaveQueue(path_, {}));
    EXPECT_EQ(LoadQueue(path_).size(), 1u);
}

} // namespace
} // namespace vm
