#include "Converter.h"
#include "FFmpegLoader/FFmpegApi.h"
#include "MainThread.h"
#include "OptionTranslation.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

namespace vm::test {
namespace {

TEST(OptionTranslation, ExtraOptionLines)
{
    const TOptionLines lines
        = ParseExtraOptions("  VB=1000<CRLF>newvideo\r\nvf= hflip \nmetadata=title=a  ");
    const TOptionLines expected
        = {{"vb", "1000"}, {"newvideo", ""}, {"vf", " hflip "}, {"metadata", "title=a"}};
    EXPECT_EQ(lines, expected);
    EXPECT_TRUE(ParseExtraOptions("").empty());
    // 2000-01-01 00:00 local time is 36526 days after 1899-12-30.
    ::tzset();
    EXPECT_EQ(UnixTimeOfLocalDays(36526.0), 946684800 + ::timezone);
}

// A converter with a record of every notification and the thread it came on.
class Converter : public ::testing::Test
{
protected:
    struct TNote
    {
        int TaskIndex;
        bool Finished;
        bool Exception;
        std::string Message;
        std::thread::id Thread;
    };

    void SetUp() override
    {
        LoadConverterLibraries();
        dir_ = ScratchDir();
        converter_ = std::make_unique<TConverter>();
        converter_->OnTerminate = [this](TCustomConverter &, const TTerminateInfo &info) {
            std::lock_guard<std::mutex> guard(lock_);
            notes_.push_back({info.TaskIndex, info.Finished, info.Exception, info.ExceptionMsg,
                std::this_thread::get_id()});
            changed_.notify_all();
        };
    }

    void TearDown() override
    {
        converter_.reset();
        CloseMainThreadQueue();
    }

    // A task converting a media file to dir/name (no output when name is empty).
    int AddConversion(
        const std::string &media, const std::string &name, const std::string &extra = {})
    {
        TInputOptions input;
        const int task = converter_->AddTask(MediaPath(media), &input);
        EXPECT_GE(task, 0) << converter_->LastError();
        if (!name.empty()) {
            TOutputOptions output;
            output.VideoCodec = "mpeg4";
            output.AudioCodec = "mp2";
            output.ExtraOptions = extra;
            EXPECT_TRUE(converter_->SetOutputFile(task, dir_ + "/" + name, &output))
                << converter_->LastError();
        }
        return task;
    }

    // Terminate notifications run on threads of their own: the batch end may come before the
    // last task's notification, so wait for all of them.
    void WaitForNotes(std::size_t count)
    {
        std::unique_lock<std::mutex> held(lock_);
        ASSERT_TRUE(changed_.wait_for(
            held, std::chrono::seconds(120), [this, count] { return notes_.size() >= count; }));
    }

    std::vector<TNote> Notes()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return notes_;
    }

    std::string dir_;
    std::unique_ptr<TConverter> converter_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<TNote> notes_; // guarded by lock_
};

TEST_F(Converter, ThreeTasksTwoAtATime)
{
    for (int i = 0; i < 3; ++i) {
        AddConversion("sample.avi", "out" + std::to_string(i) + ".avi");
    }
    converter_->StartTask(2);
    EXPECT_TRUE(converter_->Tasks.Get(0).Running || converter_->Tasks.Get(0).Terminated);
    EXPECT_TRUE(converter_->Tasks.Get(1).Running || converter_->Tasks.Get(1).Terminated);
    WaitForNotes(4);
    const auto notes = Notes();
    ASSERT_EQ(notes.size(), 4u);
    int batchEnds = 0;
    for (const TNote &note : notes) {
        batchEnds += note.TaskIndex == -1 && note.Finished ? 1 : 0;
    }
    EXPECT_EQ(batchEnds, 1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(converter_->Tasks.Get(i).Finished) << i;
        EXPECT_EQ(VideoFramesOf(dir_ + "/out" + std::to_string(i) + ".avi"), 75);
    }
    for (const TNote &note : notes) {
        EXPECT_NE(note.Thread, std::this_thread::get_id()) << "terminate events never run here";
    }
    EXPECT_THROW(converter_->AddTask(MediaPath("sample.avi")), EConverterError);
    try {
        converter_->AddTask(MediaPath("sample.avi"));
    } catch (const EConverterError &e) {
        EXPECT_STREQ(e.what(), "Cannot AddTask while working.");
    }
    converter_->ClearTasks();
    EXPECT_EQ(converter_->TaskCount(), 0);
    EXPECT_GE(AddConversion("sample.avi", ""), 0) << "after ClearTasks tasks can be added again";
}

TEST_F(Converter, SynchronousRunEndsWithTheBatchEndBeforeReturning)
{
    AddConversion("tone.wav", "a.mp2");
    AddConversion("sample.avi", ""); // no output: fails at once
    AddConversion("tone.wav", "b.mp2");
    converter_->StartTask(0);
    const auto notes = Notes();
    ASSERT_EQ(notes.size(), 4u);
    EXPECT_EQ(notes[1].TaskIndex, 1);
    EXPECT_TRUE(notes[1].Exception);
    EXPECT_EQ(notes[1].Message, "At least one output file must be specified");
    EXPECT_TRUE(notes[2].Finished) << "the next task still ran";
    EXPECT_EQ(notes[3].TaskIndex, -1);
    for (const TNote &note : notes) {
        EXPECT_EQ(note.Thread, std::this_thread::get_id());
    }
    EXPECT_TRUE(converter_->AllTerminated());
}

TEST_F(Converter, FailedStartInThreadModeStartsTheNextTask)
{
    AddConversion("sample.avi", "");
    AddConversion("tone.wav", "c.mp2");
    converter_->StartTask(1);
    WaitForNotes(3);
    const auto notes = Notes();
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_TRUE(converter_->Tasks.Get(1).Finished);
}

TEST_F(Converter, EmptyListStartsAndDeliversNothing)
{
    converter_->StartTask(2);
    EXPECT_TRUE(Notes().empty());
    EXPECT_TRUE(converter_->Working());
    EXPECT_THROW(converter_->ClearTasks(), EConverterError);
}

TEST_F(Converter, OutputLimitGuardsAndProperties)
{
    const int task = AddConversion("tone.wav", "");
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(converter_->SetOutputFile(task, dir_ + "/o" + std::to_string(i) + ".wav"))
            << i << converter_->LastError();
    }
    EXPECT_FALSE(converter_->SetOutputFile(task, dir_ + "/o20.wav"));
    EXPECT_EQ(converter_->LastError(), "max output files 20 reached");

    EXPECT_EQ(converter_->AddTask(dir_ + "/missing.avi"), -1);
    EXPECT_EQ(converter_->LastError(), dir_ + "/missing.avi: No such file or directory");
    EXPECT_EQ(converter_->TaskCount(), 1) << "a failed AddTask leaves no task";

    TInputOptions input;
    ASSERT_GE(converter_->AddTask(MediaPath("sample.avi"), &input), 0);
    EXPECT_EQ(input.FileName, MediaPath("sample.avi")) << "the record comes back filled";
    EXPECT_NEAR(static_cast<double>(converter_->InputDuration(1)), 3e6, 1e5);

    converter_->SetProgressInterval(50);
    EXPECT_EQ(converter_->ProgressInterval(), 100);
    EXPECT_EQ(TConverter::Version(), "3.3");
    converter_->SetPreview(true);
    EXPECT_EQ(converter_->Tasks.Get(0).PreviewFlags(), 1);
    converter_->SetPreview(false);
}

TEST_F(Converter, StopBeforeTasksStartedReportsEveryTaskOnce)
{
    AddConversion("long90.mkv", "slow.mkv");
    converter_->Tasks.Get(0).SetOption("re", "1");
    AddConversion("tone.wav", "never1.mp2");
    AddConversion("tone.wav", "never2.mp2");
    converter_->StartTask(1);
    converter_->Stop(true);
    WaitForNotes(4);
    const auto notes = Notes();
    ASSERT_EQ(notes.size(), 4u);
    std::vector<int> tasks;
    for (const TNote &note : notes) {
        tasks.push_back(note.TaskIndex);
        if (note.TaskIndex == 0) {
            EXPECT_FALSE(note.Finished) << "stopped";
        }
    }
    std::sort(tasks.begin(), tasks.end());
    EXPECT_EQ(tasks, (std::vector<int> {-1, 0, 1, 2}));
}

TEST_F(Converter, ExtraOptionsGiveAddedStreamsTheirEncoders)
{
    const auto audioCodecs = [this](int task) {
        std::vector<std::string> names;
        for (const TOutputStreamSetup &stream :
            converter_->Tasks.Get(task).OutputFiles[0]->Streams) {
            if (stream.Codec->codec_type == AVMEDIA_TYPE_AUDIO) {
                names.push_back(ff::avcodec_get_name(stream.Codec->codec_id));
            }
        }
        return names;
    };
    const std::string extra = "acodec=mp2<CRLF>newaudio=<CRLF>acodec=aac<CRLF>newaudio=";
    TInputOptions input;
    int task = converter_->AddTask(MediaPath("tone.wav"), &input);
    TOutputOptions output;
    output.ExtraOptions = extra;
    ASSERT_TRUE(converter_->SetOutputFile(task, dir_ + "/three.mkv", &output))
        << converter_->LastError();
    EXPECT_EQ(audioCodecs(task), (std::vector<std::string> {"mp2", "mp2", "aac"}));

    input.Reset();
    task = converter_->AddTask(MediaPath("tone.wav"), &input);
    output.Reset();
    output.AudioCodec = "ac3";
    output.ExtraOptions = extra;
    ASSERT_TRUE(converter_->SetOutputFile(task, dir_ + "/three-ac3.mkv", &output));
    EXPECT_EQ(audioCodecs(task), (std::vector<std::string> {"ac3", "mp2", "aac"}));
}

TEST_F(Converter, DefaultRecordOnlyAssignsTheAlwaysAssignedFields)
{
    TInputOptions input;
    const int task = converter_->AddTask(MediaPath("tone.wav"), &input);
    TFFmpeg &engine = converter_->Tasks.Get(task);
    engine.SetOption("async", "2");
    engine.SetOption("isync", "1");
    engine.SetOption("ab", "64000");
    engine.SetOption("vsync", "2");
    TOutputOptions output;
    ASSERT_TRUE(converter_->SetOutputFile(task, dir_ + "/defaults.wav", &output));
    EXPECT_EQ(engine.AudioSyncMethod, 0);
    EXPECT_EQ(engine.VideoSyncMethod, -1);
    EXPECT_FALSE(engine.InputSync);
    std::int64_t bitRate = 0;
    ff::av_opt_get_int(engine.CodecOptions[mkAudio].get(), "b", 0, &bitRate);
    EXPECT_EQ(bitRate, 64000) << "a setting the record does not carry stays";
    EXPECT_EQ(output.FileName, dir_ + "/defaults.wav");
}

TEST_F(Converter, ProgressOnTheMainThreadAtMostOncePerInterval)
{
    SetMainThread();
    AddConversion("sample.avi", "p.avi", "re=1");
    std::vector<std::pair<std::int64_t, std::thread::id>> progress;
    converter_->OnProgress = [&progress](TCustomConverter &, TProgressInfo *info) {
        progress.emplace_back(std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now().time_since_epoch())
                                  .count(),
            std::this_thread::get_id());
        EXPECT_EQ(info->TaskIndex, 0);
    };
    converter_->SetProgressInterval(200);
    converter_->StartTask(1);
    WaitInMainThread([this] { return converter_->AllTerminated(); });
    ASSERT_GE(progress.size(), 5u);
    for (std::size_t i = 0; i < progress.size(); ++i) {
        EXPECT_EQ(progress[i].second, std::this_thread::get_id());
        if (i > 0 && i + 1 < progress.size()) {
            EXPECT_GE(progress[i].first - progress[i - 1].first, 150) << i;
        }
    }
    WaitForNotes(2);
    EXPECT_NE(Notes().front().Thread, std::this_thread::get_id());
}

TEST_F(Converter, PauseHoldsEveryTaskAndResumeFinishesTheBatch)
{
    AddConversion("sample.avi", "p1.avi", "re=1");
    AddConversion("sample.avi", "p2.avi", "re=1");
    std::atomic<int> reports {0};
    converter_->TriggerEventInMainThread = false;
    converter_->OnProgress = [&reports](TCustomConverter &, TProgressInfo *) { ++reports; };
    converter_->SetProgressInterval(100);
    converter_->StartTask(2);
    while (reports < 4) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    converter_->Pause();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const int held = reports;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(reports, held);
    converter_->Resume();
    WaitForNotes(3);
    EXPECT_EQ(VideoFramesOf(dir_ + "/p1.avi"), 75);
    EXPECT_EQ(VideoFramesOf(dir_ + "/p2.avi"), 75);
}

TEST_F(Converter, DestroyingWhileTasksRunStopsThem)
{
    AddConversion("long90.mkv", "d1.mkv", "re=1");
    AddConversion("long90.mkv", "d2.mkv", "re=1");
    converter_->StartTask(2);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    converter_.reset();
    EXPECT_EQ(Probe(dir_ + "/d1.mkv", "stream=codec_name"), "mpeg4") << "a readable output";
}

} // namespace
} // namespace vm::test
