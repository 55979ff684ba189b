// A seeded random schedule of every operation of the conversion component over short real
// clips, 1-3 tasks at once, with a watchdog. After each component is destroyed its notices
// are checked: each task's end once (at most once for a batch abandoned by destroying), the
// batch end once and after every task's end; at the end every output is absent or readable.
// (Every output is AVI: a Matroska file stopped before its first packet, or a raw MP2 file of
// one frame, is one FFmpeg cannot read back, whoever wrote it.)
//
// The seed is printed; VIDMARN_STRESS_SEED repeats a schedule, VIDMARN_STRESS_TRACE prints it.
#include "Converter.h"
#include "MainThread.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace vm::test {
namespace {

class ConverterStress : public ::testing::Test
{
protected:
    void SetUp() override
    {
        LoadConverterLibraries();
        SetMainThread();
        dir_ = ScratchDir();
        const char *seed = std::getenv("VIDMARN_STRESS_SEED");
        seed_ = seed ? static_cast<unsigned>(std::strtoul(seed, nullptr, 10))
                     : static_cast<unsigned>(std::random_device {}());
        random_.seed(seed_);
        std::printf("seed %u\n", seed_);
        std::fflush(stdout);
    }

    void TearDown() override
    {
        Destroy();
        CloseMainThreadQueue();
    }

    int Pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(random_); }

    // A new component; its notices go to the main thread for half of them, as the window's do.
    void Create()
    {
        converter_ = std::make_unique<TConverter>();
        notices_.clear();
        batches_.clear();
        const bool hop = Pick(2) == 0;
        converter_->TriggerEventInMainThread = Pick(2) == 0;
        converter_->SetProgressIntervalMs(100);
        converter_->OnTerminate = [this, hop](TCustomConverter &, const TTerminateInfo &info) {
            if (info.Exception) {
                std::fprintf(
                    stderr, "task %d failed: %s\n", info.TaskIndex, info.ExceptionMsg.c_str());
            }
            auto record = [this, index = info.TaskIndex] {
                std::lock_guard<std::mutex> guard(lock_);
                notices_.push_back(index);
            };
            if (hop) {
                RunInMainThread(record);
            } else {
                record();
            }
        };
    }

    // Checks the notices of the component that was just destroyed.
    void CheckNotices()
    {
        std::vector<int> notices;
        {
            std::lock_guard<std::mutex> guard(lock_);
            notices = notices_;
        }
        std::size_t batch = 0;
        std::vector<int> seen;
        for (int index : notices) {
            ASSERT_LT(batch, batches_.size()) << "a notice after the last batch ended";
            const int tasks = batches_[batch];
            if (index == -1) {
                std::sort(seen.begin(), seen.end());
                std::vector<int> all(static_cast<std::size_t>(tasks));
                for (int i = 0; i < tasks; ++i) {
                    all[static_cast<std::size_t>(i)] = i;
                }
                ASSERT_EQ(seen, all) << "batch " << batch << ": every task's end once, first";
                seen.clear();
                ++batch;
                continue;
            }
            ASSERT_TRUE(index >= 0 && index < tasks) << index;
            ASSERT_EQ(std::count(seen.begin(), seen.end(), index), 0) << "task " << index;
            seen.push_back(index);
        }
        ASSERT_GE(batches_.size(), batch);
        ended_ += static_cast<int>(batch);
    }

    void Destroy()
    {
        if (!converter_) {
            return;
        }
        converter_.reset();
        CheckNotices();
    }

    void Add()
    {
        static const char *const kClips[][2]
            = {{"tone.wav", ".avi"}, {"sample.avi", ".avi"}, {"tagged.mp4", ".avi"}};
        const auto &clip = kClips[Pick(3)];
        try {
            TInputOptions input;
            const int task = converter_->AddTask(MediaPath(clip[0]), &input);
            ASSERT_GE(task, 0) << converter_->LastError();
            TOutputOptions output;
            output.VideoCodec = "mpeg4";
            output.AudioCodec = "mp2";
            if (Pick(4) == 0) {
                output.ExtraOptions = "re=1"; // long enough to be paused and stopped
            }
            const std::string name = dir_ + "/out" + std::to_string(outputs_++) + clip[1];
            ASSERT_TRUE(converter_->SetOutputFile(task, name, &output)) << converter_->LastError();
        } catch (const EConverterError &) {
            ++refused_;
        }
    }

    void Start()
    {
        const int tasks = converter_->TaskCount();
        try {
            converter_->StartTask(1 + Pick(3));
            batches_.push_back(tasks);
        } catch (const EConverterError &) {
            ++refused_;
        }
    }

    // Runs the main thread's queued calls for a moment, or until the batch has ended.
    bool Idle(bool untilBatchEnd)
    {
        const auto deadline = std::chrono::steady_clock::now()
            + (untilBatchEnd ? std::chrono::milliseconds(120000)
                             : std::chrono::milliseconds(Pick(30)));
        return WaitInMainThreadUntil(
            [this, untilBatchEnd] { return untilBatchEnd && converter_->AllTerminated(); },
            deadline);
    }

    void Step()
    {
        const int operation = Pick(16);
        if (std::getenv("VIDMARN_STRESS_TRACE")) {
            std::fprintf(stderr, "step: operation %d, %d tasks, working %d\n", operation,
                converter_->TaskCount(), converter_->Working() ? 1 : 0);
        }
        switch (operation) {
        case 0:
        case 1:
        case 2:
            Add();
            break;
        case 3:
        case 4:
            // An empty batch never ends: it stays working until destroyed; seldom.
            if (converter_->TaskCount() > 0 || Pick(8) == 0) {
                Start();
            }
            break;
        case 5:
            converter_->Pause();
            break;
        case 6:
            converter_->Resume();
            break;
        case 7:
            converter_->Stop(Pick(2) == 0);
            break;
        case 8:
            try {
                if (converter_->TaskCount() > 0) {
                    converter_->RemoveTask(Pick(converter_->TaskCount()));
                }
            } catch (const EConverterError &) {
                ++refused_;
            }
            break;
        case 9:
        case 10:
            try {
                converter_->ClearTasks();
            } catch (const EConverterError &) {
                ++refused_;
            }
            break;
        case 11:
            if (Pick(3) == 0) {
                Destroy();
                Create();
            }
            break;
        case 12:
            if (Pick(2) == 0) {
                converter_->OnProgress = nullptr;
            } else {
                converter_->OnProgress
                    = [this](TCustomConverter &, TProgressInfo *) { ++progress_; };
            }
            break;
        case 13:
            // Only a batch with tasks ends; a paused one ends once resumed.
            if (converter_->Working() && !batches_.empty() && batches_.back() > 0) {
                converter_->Resume();
                ASSERT_TRUE(Idle(true)) << "a resumed batch ends";
            }
            break;
        default:
            Idle(false);
            break;
        }
    }

    std::string dir_;
    unsigned seed_ = 0;
    std::mt19937 random_;
    std::unique_ptr<TConverter> converter_;
    std::vector<int> batches_; // tasks of each StartTask of the current component
    std::mutex lock_;
    std::vector<int> notices_; // guarded by lock_
    std::atomic<int> progress_ {0};
    int outputs_ = 0;
    int refused_ = 0;
    int ended_ = 0;
};

TEST_F(ConverterStress, RandomScheduleOfEveryOperation)
{
    TWatchdog watchdog(std::chrono::seconds(600));
    Create();
    for (int step = 0; step < 400; ++step) {
        Step();
        if (HasFatalFailure()) {
            return;
        }
    }
    Destroy();
    std::printf("%d outputs, %d batches ended, %d operations refused, %d progress reports\n",
        outputs_, ended_, refused_, progress_.load());
    EXPECT_GT(ended_, 0) << "some batch ran to its end";
    for (const auto &entry : fs::directory_iterator(dir_)) {
        int exitCode = 0;
        const std::string streams = RunCommand("ffprobe -v error -show_entries stream=codec_type "
                                               "-of csv=p=0 '"
                + entry.path().string() + "'",
            &exitCode);
        EXPECT_EQ(exitCode, 0) << entry.path();
        EXPECT_FALSE(streams.empty()) << entry.path();
    }
}

} // namespace
} // namespace vm::test
