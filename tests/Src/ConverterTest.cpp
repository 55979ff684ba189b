#include "Converter.h"
#include "ConverterAccess.h"
#include "FFmpegLoader/FFmpegApi.h"
#include "MainThread.h"
#include "OptionTranslation.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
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
            {
                std::lock_guard<std::mutex> guard(lock_);
                notes_.push_back({info.TaskIndex, info.Finished, info.Exception, info.ExceptionMsg,
                    std::this_thread::get_id()});
                changed_.notify_all();
            }
            NotifyMainThread(); // for WaitForNotesInMainThread, with no lock held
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

    // Terminate notifications run on the delivery thread: wait for them.
    void WaitForNotes(std::size_t count)
    {
        std::unique_lock<std::mutex> held(lock_);
        ASSERT_TRUE(changed_.wait_for(
            held, std::chrono::seconds(60), [this, count] { return notes_.size() >= count; }));
    }

    // The same on the main thread, which runs the workers' calls meanwhile.
    void WaitForNotesInMainThread(std::size_t count)
    {
        ASSERT_TRUE(WaitInMainThreadUntil(
            [this, count] {
                std::lock_guard<std::mutex> guard(lock_);
                return notes_.size() >= count;
            },
            std::chrono::steady_clock::now() + std::chrono::seconds(60)));
    }

    TFFmpeg &Task(int index) { return TConverterTestAccess::Task(*converter_, index); }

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
    EXPECT_TRUE(Task(0).Running() || Task(0).Terminated());
    EXPECT_TRUE(Task(1).Running() || Task(1).Terminated());
    WaitForNotes(4);
    const auto notes = Notes();
    ASSERT_EQ(notes.size(), 4u);
    int batchEnds = 0;
    for (const TNote &note : notes) {
        batchEnds += note.TaskIndex == -1 && note.Finished ? 1 : 0;
    }
    EXPECT_EQ(batchEnds, 1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(Task(i).Finished()) << i;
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
    EXPECT_TRUE(Task(1).Finished());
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

    converter_->SetProgressIntervalMs(50);
    EXPECT_EQ(converter_->ProgressIntervalMs(), 100);
    EXPECT_EQ(TConverter::Version(), "3.3");
    converter_->SetPreview(true);
    EXPECT_EQ(Task(0).PreviewFlags(), 1);
    converter_->SetPreview(false);
}

TEST_F(Converter, StopBeforeTasksStartedReportsEveryTaskOnce)
{
    AddConversion("long90.mkv", "slow.mkv");
    Task(0).SetOption("re", "1");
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
        for (const TOutputStreamSetup &stream : Task(task).Job().OutputFiles[0]->Streams) {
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
    TFFmpeg &engine = Task(task);
    engine.SetOption("async", "2");
    engine.SetOption("isync", "1");
    engine.SetOption("ab", "64000");
    engine.SetOption("vsync", "2");
    TOutputOptions output;
    ASSERT_TRUE(converter_->SetOutputFile(task, dir_ + "/defaults.wav", &output));
    EXPECT_EQ(engine.Options.AudioSyncMethod, 0);
    EXPECT_EQ(engine.Options.VideoSyncMethod, -1);
    EXPECT_FALSE(engine.Options.InputSync);
    std::int64_t bitRate = 0;
    ff::av_opt_get_int(engine.Job().CodecOptions[mkAudio].get(), "b", 0, &bitRate);
    EXPECT_EQ(bitRate, 64000) << "a setting the record does not carry stays";
    EXPECT_EQ(output.FileName, dir_ + "/defaults.wav");
}

// A load on the machine can only thin the reports out: their count stays within one per
// interval of the run, plus the first and the final one.
TEST_F(Converter, ProgressOnTheMainThreadAtMostOncePerInterval)
{
    SetMainThread();
    AddConversion("sample.avi", "p.avi", "re=1");
    std::vector<std::thread::id> progress;
    converter_->OnProgress = [&progress](TCustomConverter &, TProgressInfo *info) {
        progress.push_back(std::this_thread::get_id());
        EXPECT_EQ(info->TaskIndex, 0);
    };
    converter_->SetProgressIntervalMs(200);
    const auto started = std::chrono::steady_clock::now();
    converter_->StartTask(1);
    WaitInMainThread([this] { return converter_->AllTerminated(); });
    const auto intervals
        = (std::chrono::steady_clock::now() - started) / std::chrono::milliseconds(200);
    ASSERT_GE(progress.size(), 5u);
    EXPECT_LE(progress.size(), static_cast<std::size_t>(intervals) + 2);
    for (const std::thread::id thread : progress) {
        EXPECT_EQ(thread, std::this_thread::get_id());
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
    converter_->SetProgressIntervalMs(100);
    converter_->StartTask(2);
    ASSERT_TRUE(WaitUntil([&reports] { return reports >= 4; }));
    converter_->Pause();
    for (int task = 0; task < 2; ++task) {
        EXPECT_TRUE(Task(task).WaitPauseHeld(std::chrono::seconds(30))) << "task " << task;
    }
    converter_->Resume();
    WaitForNotes(3);
    EXPECT_EQ(VideoFramesOf(dir_ + "/p1.avi"), 75);
    EXPECT_EQ(VideoFramesOf(dir_ + "/p2.avi"), 75);
}

TEST_F(Converter, DestroyingWhileTasksRunStopsThem)
{
    AddConversion("long90.mkv", "d1.mkv", "re=1");
    AddConversion("long90.mkv", "d2.mkv", "re=1");
    std::atomic<int> reporting {0}; // bit per task that has reported its progress
    converter_->TriggerEventInMainThread = false;
    converter_->OnProgress = [&reporting](TCustomConverter &, TProgressInfo *info) {
        reporting |= 1 << info->TaskIndex;
    };
    converter_->SetProgressIntervalMs(100);
    converter_->StartTask(2);
    ASSERT_TRUE(WaitUntil([&reporting] { return reporting == 3; }));
    converter_.reset();
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/d1.mkv"));
    EXPECT_EQ(Probe(dir_ + "/d1.stopped.mkv", "stream=codec_name"), "mpeg4")
        << "a readable output, kept as stopped";
}

// The pause comes while the running task makes its last report, as its end starts the next
// task on the worker: the next task starts held, and runs only after Resume.
TEST_F(Converter, APauseAsTheNextTaskStartsHoldsIt)
{
    SetMainThread();
    AddConversion("tone.wav", "first.mp2");
    AddConversion("tone.wav", "second.mp2");
    converter_->OnProgress = [this](TCustomConverter &, TProgressInfo *info) {
        if (info->TaskIndex == 0 && info->FileIndex == -1) {
            converter_->Pause();
        }
    };
    converter_->StartTask(1);
    WaitForNotesInMainThread(1);
    EXPECT_FALSE(WaitInMainThreadUntil([this] { return converter_->AllTerminated(); },
        std::chrono::steady_clock::now() + std::chrono::milliseconds(1500)))
        << "the second task ran while paused";
    EXPECT_FALSE(Task(1).Finished());
    converter_->Resume();
    WaitForNotesInMainThread(3);
    EXPECT_TRUE(Task(1).Finished());
}

// Clearing the handlers mid-run (as the window does when it closes) never calls an empty one:
// both outputs are complete and no task fails.
TEST_F(Converter, ClearingHandlersDuringARunLeavesCompleteOutputs)
{
    SetMainThread();
    AddConversion("sample.avi", "h1.avi", "re=1");
    AddConversion("sample.avi", "h2.avi", "re=1");
    int reports = 0;
    converter_->OnProgress = [this, &reports](TCustomConverter &, TProgressInfo *) {
        if (++reports == 4) {
            converter_->OnProgress = nullptr;
        }
    };
    converter_->SetProgressIntervalMs(100);
    converter_->StartTask(2);
    WaitInMainThread([this] { return converter_->AllTerminated(); });
    EXPECT_EQ(reports, 4);
    WaitForNotes(3);
    for (const TNote &note : Notes()) {
        EXPECT_FALSE(note.Exception) << note.TaskIndex << ": " << note.Message;
    }
    EXPECT_EQ(VideoFramesOf(dir_ + "/h1.avi"), 75);
    EXPECT_EQ(VideoFramesOf(dir_ + "/h2.avi"), 75);
}

// The window's handler brings every notice to the main thread; the batch end arrives there
// after every task's end, exactly once, and destroying the component while such a notice is
// on its way does not hang.
TEST_F(Converter, NoticesHoppingToTheMainThreadArriveInOrder)
{
    SetMainThread();
    TWatchdog watchdog(std::chrono::seconds(120));
    std::vector<int> arrived; // main thread only
    converter_->OnTerminate = [&arrived](TCustomConverter &, const TTerminateInfo &info) {
        RunInMainThread([&arrived, index = info.TaskIndex] { arrived.push_back(index); });
    };
    for (int i = 0; i < 4; ++i) {
        AddConversion("tone.wav", "t" + std::to_string(i) + ".mp2");
    }
    converter_->StartTask(3);
    WaitInMainThread([&arrived] { return !arrived.empty() && arrived.back() == -1; });
    ASSERT_EQ(arrived.size(), 5u);
    std::vector<int> tasks(arrived.begin(), arrived.end() - 1);
    std::sort(tasks.begin(), tasks.end());
    EXPECT_EQ(tasks, (std::vector<int> {0, 1, 2, 3}));

    converter_->ClearTasks();
    arrived.clear();
    AddConversion("tone.wav", "u0.mp2");
    AddConversion("tone.wav", "u1.mp2");
    converter_->StartTask(2);
    converter_.reset(); // waits for the runs and their notices, running the hops meanwhile
    EXPECT_LE(arrived.size(), 2u) << "no batch end for an abandoned batch";
    for (int index : arrived) {
        EXPECT_GE(index, 0);
    }
}

// Stop twice, then destroy: each task's end and the batch end come exactly once, the batch
// end last. Destroying a component whose tasks never ran reports nothing.
TEST_F(Converter, StopTwiceThenDestroyReportsEachEndOnce)
{
    AddConversion("long90.mkv", "slow.mkv", "re=1");
    AddConversion("tone.wav", "n1.mp2");
    AddConversion("tone.wav", "n2.mp2");
    converter_->StartTask(1);
    converter_->Stop(false);
    converter_->Stop(false);
    converter_->Stop(true);
    WaitForNotes(4);
    converter_.reset();
    auto notes = Notes();
    ASSERT_EQ(notes.size(), 4u);
    EXPECT_EQ(notes.back().TaskIndex, -1);
    std::vector<int> tasks;
    for (std::size_t i = 0; i + 1 < notes.size(); ++i) {
        tasks.push_back(notes[i].TaskIndex);
    }
    std::sort(tasks.begin(), tasks.end());
    EXPECT_EQ(tasks, (std::vector<int> {0, 1, 2}));

    notes_.clear();
    converter_ = std::make_unique<TConverter>();
    converter_->OnTerminate = [this](TCustomConverter &, const TTerminateInfo &info) {
        std::lock_guard<std::mutex> guard(lock_);
        notes_.push_back({info.TaskIndex, info.Finished, info.Exception, info.ExceptionMsg,
            std::this_thread::get_id()});
    };
    AddConversion("tone.wav", "idle.mp2");
    converter_->Stop(true); // outside a batch: nothing to report
    converter_.reset();
    EXPECT_TRUE(Notes().empty());
}

// A waiting task describes its input from the open file; after a run the task still answers
// for its duration, and its input is no longer open.
TEST_F(Converter, InputAnswersAfterTheRun)
{
    AddConversion("sample.avi", "after.avi");
    const TTaskInput before = converter_->InputFile(0, 0);
    ASSERT_TRUE(before.Open);
    EXPECT_EQ(before.FileName, MediaPath("sample.avi"));
    EXPECT_EQ(before.FormatName, "avi");
    EXPECT_EQ(before.StreamCount, 2);
    EXPECT_NEAR(static_cast<double>(before.Duration), 3e6, 1e5);
    EXPECT_FALSE(converter_->InputFile(0, 1).Open);
    EXPECT_FALSE(converter_->InputFile(0, -1).Open);
    const std::int64_t duration = converter_->InputDuration(0);
    EXPECT_EQ(duration, before.Duration);
    converter_->StartTask(0);
    const TTaskInput after = converter_->InputFile(0, 0);
    EXPECT_FALSE(after.Open);
    EXPECT_TRUE(after.FileName.empty());
    EXPECT_EQ(converter_->InputDuration(0), duration);
}

// The main thread asks every task query while eight tasks run two at a time and each run
// reopens its input (one open queued task): every answer comes from a file that stays open
// while it is read (ThreadSanitizer and AddressSanitizer see any read of a freed input).
TEST_F(Converter, TaskQueriesDuringARunTwoAtATime)
{
    SetMainThread();
    converter_->SetOpenQueueLimit(1);
    converter_->SetProgressIntervalMs(100);
    std::atomic<int> progress {0};
    converter_->OnProgress = [&progress](TCustomConverter &, TProgressInfo *) { ++progress; };
    constexpr int kTasks = 8;
    std::vector<std::string> sources;
    for (int i = 0; i < kTasks; ++i) {
        sources.push_back(dir_ + "/src" + std::to_string(i) + ".avi");
        fs::copy_file(MediaPath("sample.avi"), sources.back());
        TInputOptions input;
        ASSERT_EQ(converter_->AddTask(sources.back(), &input), i) << converter_->LastError();
        TOutputOptions output;
        output.VideoCodec = "mpeg4";
        output.AudioCodec = "mp2";
        ASSERT_TRUE(
            converter_->SetOutputFile(i, dir_ + "/out" + std::to_string(i) + ".avi", &output))
            << converter_->LastError();
    }
    std::vector<std::int64_t> durations;
    for (int i = 0; i < kTasks; ++i) {
        durations.push_back(converter_->InputDuration(i));
    }
    ASSERT_TRUE(converter_->InputFile(kTasks - 1, 0).Open) << "the newest task keeps its input";

    converter_->StartTask(2);
    int openAnswers = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (Notes().size() < kTasks + 1 && std::chrono::steady_clock::now() < deadline) {
        for (int i = 0; i < converter_->TaskCount(); ++i) {
            const TTaskInput input = converter_->InputFile(i, 0);
            if (input.Open) {
                ++openAnswers;
                EXPECT_EQ(input.FileName, sources[static_cast<std::size_t>(i)]);
                EXPECT_EQ(input.Duration, durations[static_cast<std::size_t>(i)]);
            }
            EXPECT_EQ(converter_->InputDuration(i), durations[static_cast<std::size_t>(i)]);
            static_cast<void>(converter_->TaskFinished(i));
        }
        static_cast<void>(converter_->Working());
        static_cast<void>(converter_->AllTerminated());
        ProcessMainThreadCalls(); // the progress events wait for this thread
    }
    ASSERT_EQ(Notes().size(), std::size_t {kTasks + 1}) << "the batch did not end in time";
    EXPECT_GT(openAnswers, 0);
    EXPECT_GT(progress.load(), 0);
    for (const TNote &note : Notes()) {
        EXPECT_TRUE(note.TaskIndex < 0 || note.Finished) << note.TaskIndex << ": " << note.Message;
    }
    for (int i = 0; i < kTasks; ++i) {
        EXPECT_TRUE(converter_->TaskFinished(i)) << i;
        EXPECT_FALSE(converter_->InputFile(i, 0).Open) << i;
    }
}

// Queued tasks beyond the limit hold no file: they are reopened as their runs start, and a
// source that went away meanwhile fails its own task with the reason.
TEST_F(Converter, QueuedTasksBeyondTheLimitHoldNoFiles)
{
    const auto openFiles = [] {
        return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator {});
    };
    converter_->SetOpenQueueLimit(2);
    const auto before = openFiles();
    for (int i = 0; i < 6; ++i) {
        const std::string source = dir_ + "/src" + std::to_string(i) + ".avi";
        fs::copy_file(MediaPath("sample.avi"), source);
        TInputOptions input;
        const int task = converter_->AddTask(source, &input);
        ASSERT_EQ(task, i) << converter_->LastError();
        TOutputOptions output;
        output.VideoCodec = "mpeg4";
        output.AudioCodec = "mp2";
        ASSERT_TRUE(converter_->SetOutputFile(
            task, dir_ + "/out" + std::to_string(i) + ".avi", i % 2 ? &output : nullptr))
            << converter_->LastError();
    }
    EXPECT_LE(openFiles() - before, 2) << "the first task and the newest keep their input";
    EXPECT_TRUE(converter_->InputFile(0, 0).Open);
    EXPECT_FALSE(converter_->InputFile(3, 0).Open);
    EXPECT_EQ(converter_->InputDuration(3), converter_->InputDuration(0));
    // A released task takes a second output: it is reopened for it.
    ASSERT_TRUE(converter_->SetOutputFile(2, dir_ + "/second2.avi")) << converter_->LastError();
    fs::remove(dir_ + "/src4.avi");

    converter_->StartTask(2);
    WaitForNotes(7);
    for (const TNote &note : Notes()) {
        if (note.TaskIndex == 4) {
            EXPECT_TRUE(note.Exception);
            EXPECT_NE(note.Message.find("No such file or directory"), std::string::npos)
                << note.Message;
        } else if (note.TaskIndex >= 0) {
            EXPECT_TRUE(note.Finished) << note.TaskIndex << ": " << note.Message;
            EXPECT_EQ(VideoFramesOf(dir_ + "/out" + std::to_string(note.TaskIndex) + ".avi"), 75);
        }
    }
    EXPECT_EQ(VideoFramesOf(dir_ + "/second2.avi"), 75);
    EXPECT_FALSE(fs::exists(dir_ + "/out4.avi"));
}

// The add flow's check keeps the file for the task added next: the add opens and reads it
// once. Input options that open it another way (a forced format), a file replaced since the
// check, or a check that was not the add flow's (the media information) open it afresh, and
// the kept copy is closed: each task holds just the descriptor it reads.
TEST_F(Converter, AnAddOpensItsSourceOnce)
{
    const std::string source = dir_ + "/source.avi";
    fs::copy_file(MediaPath("sample.avi"), source);
    const auto descriptorsOnSource = [&] {
        int count = 0;
        for (const auto &entry : fs::directory_iterator("/proc/self/fd")) {
            std::error_code error;
            count += fs::read_symlink(entry.path(), error) == source ? 1 : 0;
        }
        return count;
    };
    struct TAddCase
    {
        const char *Name;
        bool KeepForAdd;
        const char *Forced;
        bool Replaced;
        bool Taken;
    };
    const TAddCase cases[]
        = {{"kept", true, "", false, true}, {"forced", true, "avi", false, false},
            {"replaced", true, "", true, false}, {"looked at", false, "", false, false}};
    int task = -1;
    for (const TAddCase &c : cases) {
        // The checked file is marked with a tag of its own: a fresh open reads the file's tags.
        ASSERT_TRUE(converter_->InspectFile(
            source,
            [&](TCustomAVProbe &probe, bool) {
                ff::av_dict_set(&probe.FormatContext()->metadata, "checked", c.Name, 0);
            },
            c.KeepForAdd));
        if (c.Replaced) { // a new file under the same name, as an editor's save makes it
            fs::copy_file(MediaPath("sample.avi"), source + ".new");
            fs::rename(source + ".new", source);
        }
        TInputOptions input;
        input.FileFormat = c.Forced;
        task = converter_->AddTask(source, &input);
        ASSERT_GE(task, 0) << converter_->LastError();
        const auto tags = converter_->InputFile(task, 0).Metadata;
        const bool marked = std::find(tags.begin(), tags.end(),
                                std::pair<std::string, std::string>("checked", c.Name))
            != tags.end();
        EXPECT_EQ(marked, c.Taken) << c.Name;
        EXPECT_EQ(descriptorsOnSource(), c.Replaced ? 1 : task + 1) << c.Name;
        ASSERT_TRUE(converter_->SetOutputFile(task, dir_ + "/out" + std::to_string(task) + ".avi"));
        if (c.Replaced) { // the tasks before hold the replaced file, no longer under its name
            converter_->ClearTasks();
        }
    }
    converter_->StartTask(0); // the task of the last case: a file opened afresh converts
    WaitForNotes(1);
    EXPECT_EQ(VideoFramesOf(dir_ + "/out0.avi"), 75);
}

// An engine destroyed by its own end notice, on its worker: the worker ends without touching
// it (AddressSanitizer sees any use after the free).
TEST_F(Converter, EngineDestroyedByItsOwnEndNotice)
{
    auto engine = std::make_unique<TFFmpeg>(20);
    engine->Reset();
    ASSERT_TRUE(engine->AddInputFile(MediaPath("tone.wav")));
    ASSERT_GE(engine->AddOutputFile(dir_ + "/own.mp2"), 1);
    std::atomic<bool> destroyed {false};
    engine->TerminateCallback = [this, &engine, &destroyed](TCustomFFmpeg &) {
        engine.reset();
        std::lock_guard<std::mutex> guard(lock_);
        destroyed = true;
        changed_.notify_all();
    };
    engine->Start(true)->Resume();
    std::unique_lock<std::mutex> held(lock_);
    changed_.wait_for(held, std::chrono::seconds(60), [&destroyed] { return destroyed.load(); });
    EXPECT_TRUE(destroyed);
}

} // namespace
} // namespace vm::test
