// The preview player on SDL's dummy video and audio drivers: opening, the first pictures,
// pausing, seeking, the end of a file, sound-only files and closing.
#include "AvPtr.h"
#include "FFPlay/PlayerEngine.h"
#include "FFPlay/TCustomPlayer.h"
#include "FFmpegLoader/FFmpegApi.h"
#include "FFmpegLoader/TFFmpegLoader.h"
#include "MainThread.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vm {
namespace {

using namespace std::chrono_literals;

// One picture of the test media (25 pictures a second), in µs.
constexpr std::int64_t kPictureUs = 40000;

class PlayerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        ASSERT_TRUE(player_.LoadLibraries("")) << player_.LastError();
        player_.TriggerEventInMainThread = false; // no event loop here
        player_.OnState = [this](TCustomPlayer &, TPlayState state) {
            std::lock_guard<std::mutex> guard(lock_);
            states_.push_back(state);
            changed_.notify_all();
        };
    }

    // Waits until the state list holds `state` `times` times.
    bool WaitForState(TPlayState state, int times = 1, std::chrono::seconds limit = 10s)
    {
        std::unique_lock<std::mutex> held(lock_);
        return changed_.wait_for(held, limit,
            [&] { return std::count(states_.begin(), states_.end(), state) >= times; });
    }

    // Waits until the player shows a picture (before that its copy is black).
    bool WaitForPicture(std::int64_t *position = nullptr)
    {
        return test::WaitUntil([&] {
            const TBitmap24 &frame = player_.CurrentFrame(position);
            return std::any_of(frame.Pixels.begin(), frame.Pixels.end(), [](auto v) { return v; });
        });
    }

    // Waits until the picture on screen has stood still for `still` (true), at most 10 s; the
    // position of that picture goes to *position. A playing clock moves every 40 ms.
    bool WaitUntilPictureStandsStill(std::chrono::milliseconds still, std::int64_t *position)
    {
        std::int64_t last = -1;
        auto since = std::chrono::steady_clock::now();
        return test::WaitUntil([&] {
            player_.CurrentFrame(position);
            const auto now = std::chrono::steady_clock::now();
            if (*position != last) {
                last = *position;
                since = now;
            }
            return now - since >= still;
        });
    }

    // Waits until the shown picture's position satisfies `holds` (true), at most `limit`; the
    // position goes to *position.
    bool WaitForShown(const std::function<bool(std::int64_t)> &holds, std::int64_t *position,
        std::chrono::milliseconds limit = 10s)
    {
        return test::WaitUntil(
            [&] { return player_.CurrentFrame(position), holds(*position); }, limit);
    }

    TVAVevaza player_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<TPlayState> states_;
};

TEST_F(PlayerTest, OpenFailuresSayWhy)
{
    const std::string text = test::ScratchDir() + "/player-notes.txt";
    {
        FILE *file = std::fopen(text.c_str(), "w");
        std::fputs("not a video at all", file);
        std::fclose(file);
    }
    EXPECT_FALSE(player_.Open(text, 0, false));
    EXPECT_EQ(player_.LastError().rfind(text + ": ", 0), 0u) << player_.LastError();

    player_.DisableAudio = true;
    player_.DisableVideo = true;
    const std::string sample = test::MediaPath("sample.avi");
    EXPECT_FALSE(player_.Open(sample, 0, false));
    EXPECT_EQ(player_.LastError(), sample + ": could not open codecs, no stream to play.");
    EXPECT_FALSE(player_.IsOpen());

    std::int64_t position = 0;
    EXPECT_EQ(player_.CurrentFrame(&position).Width, 0);
    EXPECT_EQ(position, -1);
}

TEST_F(PlayerTest, OpensPausedSeeksAndStaysPaused)
{
    std::int64_t opened = 0;
    int frameWidth = 0;
    player_.OnFileOpen = [&](TCustomPlayer &, std::int64_t duration, int width, int height,
                             int &screenWidth, int &screenHeight) {
        opened = duration;
        frameWidth = width;
        EXPECT_EQ(height, 240);
        screenWidth = 320;
        screenHeight = 240;
    };
    ASSERT_TRUE(player_.Open(test::MediaPath("sample.avi"), 0, true)) << player_.LastError();
    EXPECT_NEAR(static_cast<double>(opened), 3e6, 1e5) << "called before Open returned";
    EXPECT_EQ(frameWidth, 320);
    ASSERT_TRUE(WaitForState(psPause));
    std::int64_t position = -1;
    ASSERT_TRUE(WaitForPicture(&position));
    const TBitmap24 &first = player_.CurrentFrame(&position);
    EXPECT_EQ(first.Width, 320);
    EXPECT_EQ(first.Height, 240);
    EXPECT_LT(position, 100000) << "the first picture";

    const std::vector<std::uint8_t> firstPixels = first.Pixels;
    player_.Seek(0, true, 2000000);
    // The next refresh shows the new picture.
    EXPECT_TRUE(WaitForShown([](std::int64_t at) { return at >= 1800000; }, &position, 5s));
    const TBitmap24 &later = player_.CurrentFrame(&position);
    EXPECT_NEAR(static_cast<double>(position), 2e6, 1.5e5);
    EXPECT_NE(later.Pixels, firstPixels) << "the picture at 2 s is on screen";
    EXPECT_EQ(player_.State(), psPause) << "a seek keeps the pause";

    // Beyond the end: the duration.
    player_.Seek(0, true, 60000000);
    EXPECT_TRUE(player_.IsOpen());
    player_.Close(true);
    EXPECT_FALSE(player_.IsOpen());
    EXPECT_TRUE(WaitForState(psStop));
}

// A film shown turned a quarter anticlockwise by its display matrix plays upright: the size
// the host is told and the picture are 360 wide and 640 high, the white corner square of the
// stored picture at the bottom left.
TEST_F(PlayerTest, TurnedFilmsPlayUpright)
{
    int openedWidth = 0;
    int openedHeight = 0;
    player_.OnFileOpen = [&](TCustomPlayer &, std::int64_t, int width, int height, int &screenWidth,
                             int &screenHeight) {
        openedWidth = width;
        openedHeight = height;
        screenWidth = 360;
        screenHeight = 640;
    };
    ASSERT_TRUE(player_.Open(test::MediaPath("turned90.mp4"), 0, true)) << player_.LastError();
    EXPECT_EQ(openedWidth, 360);
    EXPECT_EQ(openedHeight, 640);
    std::int64_t position = -1;
    ASSERT_TRUE(WaitForPicture(&position));
    const TBitmap24 &frame = player_.CurrentFrame(&position);
    ASSERT_EQ(frame.Width, 360);
    ASSERT_EQ(frame.Height, 640);
    const auto luma = [&frame](int x, int y) {
        return frame.Pixels[static_cast<std::size_t>(y) * frame.Stride + 3 * x];
    };
    EXPECT_GT(luma(20, 620), 230) << "bottom left";
    EXPECT_LT(luma(340, 20), 200) << "top right";
    EXPECT_LT(luma(20, 20), 200) << "top left";
    // Closed before the test's state list goes, so no notice arrives after it.
    player_.Close(true);
    EXPECT_TRUE(WaitForState(psStop));
}

TEST_F(PlayerTest, BitmapSubtitlesAreBlendedIntoThePicture)
{
    const std::string scratch = test::ScratchDir(); // a fresh folder on each call
    const std::string subtitles = scratch + "/box-subtitle.mkv";
    ASSERT_TRUE(test::WriteBoxSubtitle(subtitles));
    const std::string movie = scratch + "/subtitled.mkv";
    int exitCode = -1;
    const std::string said
        = test::RunCommand("ffmpeg -v error -y -i '" + test::MediaPath("clip.avi") + "' -i '"
                + subtitles + "' -map 0:v -map 1:s -c:v copy -c:s copy '" + movie + "' 2>&1",
            &exitCode);
    ASSERT_EQ(exitCode, 0) << said;

    // Playing (a paused start holds the subtitle thread until playback begins).
    ASSERT_TRUE(player_.Open(movie, 0, false)) << player_.LastError();
    // The pictures come with the box: white inside, the test picture around it.
    auto white = [](const TBitmap24 &frame, int x, int y) {
        const std::uint8_t *pixel
            = &frame.Pixels[static_cast<std::size_t>(y * frame.Stride + x * 3)];
        return pixel[0] > 230 && pixel[1] > 230 && pixel[2] > 230;
    };
    EXPECT_TRUE(test::WaitUntil(
        [&] {
            const TBitmap24 &frame = player_.CurrentFrame();
            return frame.Width == 320 && white(frame, 110, 110) && white(frame, 160, 128);
        },
        5s));
    player_.Close(true);

    ASSERT_TRUE(player_.Open(test::MediaPath("clip.avi"), 0, true)) << player_.LastError();
    ASSERT_TRUE(WaitForPicture());
    const TBitmap24 &plain = player_.CurrentFrame();
    EXPECT_FALSE(white(plain, 110, 110) && white(plain, 160, 128))
        << "the box came from the subtitle";
    player_.Close(true);
}

TEST_F(PlayerTest, PauseHoldsThePositionAndResumeGoesOn)
{
    ASSERT_TRUE(player_.Open(test::MediaPath("slow.avi"), 0, false)) << player_.LastError();
    ASSERT_TRUE(test::WaitUntil([this] { return player_.CurrentPosition() >= 300000; }));
    player_.Pause();
    ASSERT_TRUE(WaitForState(psPause));
    // At most the pictures already decoded still come due; then the picture stands.
    std::int64_t held = -1;
    ASSERT_TRUE(WaitUntilPictureStandsStill(500ms, &held)) << "the pause holds";
    EXPECT_EQ(player_.CurrentPosition(), held);
    const auto resumed = std::chrono::steady_clock::now();
    player_.TogglePause();
    ASSERT_TRUE(WaitForState(psResume));
    std::int64_t moved = -1;
    ASSERT_TRUE(WaitForShown([&](std::int64_t at) { return at > held; }, &moved))
        << "playing on from where it stood";
    EXPECT_LE(moved - held,
        std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - resumed)
                .count()
            + kPictureUs)
        << "the pause did not count";
    player_.Close(true);
}

TEST_F(PlayerTest, PlaysToTheEndAgainAfterASeekBack)
{
    ASSERT_TRUE(player_.Open(test::MediaPath("clip.avi"), 0, false)) << player_.LastError();
    ASSERT_TRUE(WaitForState(psEnd, 1, 15s));
    player_.Seek(0, true, 0);
    ASSERT_TRUE(WaitForState(psEnd, 2, 15s)) << "the end is reported again";
    // The clock may run a little past the duration; the reports stop at it.
    EXPECT_GE(player_.CurrentPosition(), 900000);
    player_.Close(true);
    EXPECT_TRUE(WaitForState(psStop));
}

// The picture due now, at target 10 s with pts 5 s; the decoder's clock has moved on one frame
// (0.04 s) unless a case says otherwise.
TEST(PlayerTiming, LatePictureRule)
{
    struct TCase
    {
        const char *Name;
        double Now;
        double DecoderClock;
        int Waiting;
        double OtherTarget;
        bool Capture, Paused, DropMode;
        bool Late, Drop;
    };
    const TCase cases[] = {
        {"alone and in time: decoding just keeps up", 10.01, 5.04, 1, 0, false, false, false, false,
            false},
        {"alone, its successor overdue: late, still shown", 10.05, 5.04, 1, 0, false, false, false,
            true, false},
        {"alone, half a second behind: dropped", 10.6, 5.04, 1, 0, false, false, false, true, true},
        {"two waiting, the next one due: dropped", 10.05, 5.08, 2, 10.04, false, false, false, true,
            true},
        {"two waiting, the next one not due", 10.02, 5.08, 2, 10.04, false, false, false, false,
            false},
        {"paused: shown whenever due", 10.6, 5.04, 1, 0, false, true, false, false, false},
        {"a capture device is never late", 10.05, 5.04, 1, 0, true, false, false, false, false},
        {"after a seek every old picture goes", 10.0, 5.04, 1, 0, false, true, true, true, true},
    };
    for (const TCase &c : cases) {
        const double next
            = NextPictureTarget(10.0, 5.0, c.DecoderClock, c.Waiting == 2, c.OtherTarget);
        const TLateRule rule
            = LatePictureRule(c.Now, next, c.Waiting, c.Capture, c.Paused, c.DropMode);
        EXPECT_EQ(rule.Late, c.Late) << c.Name;
        EXPECT_EQ(rule.Drop, c.Drop) << c.Name;
    }
}

// Play pressed while the first picture of a file opened paused still decodes, and a resume
// after a long pause and a seek: both play on promptly (a resume moves the picture timing on by
// the pause only).
TEST_F(PlayerTest, ResumeBeforeTheFirstPictureAndAfterASeekWhilePausedPlaysOn)
{
    ASSERT_TRUE(player_.Open(test::MediaPath("sample.avi"), 0, true)) << player_.LastError();
    player_.TogglePause();
    ASSERT_TRUE(test::WaitUntil([this] { return player_.CurrentPosition() >= 1000000; }, 5s))
        << "playing from the start";

    player_.Pause();
    ASSERT_TRUE(WaitForState(psPause));
    std::this_thread::sleep_for(1500ms); // a long pause: real time the clock must not count
    player_.Seek(0, true, 2000000);
    const auto resumed = std::chrono::steady_clock::now();
    player_.TogglePause();
    ASSERT_TRUE(WaitForState(psEnd, 1, 15s));
    EXPECT_LT(std::chrono::steady_clock::now() - resumed, 3s)
        << "the last second played without waiting out the pause";
    player_.Close(true);
}

// A paused player redraws the picture on screen (the window was exposed), not an older one,
// and its copy keeps that picture's time.
TEST_F(PlayerTest, APausedRedrawShowsThePictureOnScreen)
{
    ASSERT_TRUE(player_.Open(test::MediaPath("sample.avi"), 0, false)) << player_.LastError();
    ASSERT_TRUE(test::WaitUntil([this] { return player_.CurrentPosition() >= 1000000; }));
    player_.Pause();
    ASSERT_TRUE(WaitForState(psPause));
    // The pictures decoded before the pause come due; then the picture stands.
    std::int64_t before = -1;
    ASSERT_TRUE(WaitUntilPictureStandsStill(300ms, &before));
    const std::vector<std::uint8_t> shown = player_.CurrentFrame(&before).Pixels;
    SDL_Event exposed {};
    exposed.type = SDL_WINDOWEVENT;
    exposed.window.event = SDL_WINDOWEVENT_EXPOSED;
    ASSERT_EQ(ff::SDL_PushEvent(&exposed), 1);
    // The play thread handles it within one wait; nothing tells when it has, so real time
    // passes here.
    std::this_thread::sleep_for(300ms);
    std::int64_t after = -1;
    EXPECT_EQ(player_.CurrentFrame(&after).Pixels, shown) << "the same picture";
    EXPECT_EQ(after, before);
    player_.Close(true);
}

// A file without pictures reports its end once, and again after a seek back.
TEST_F(PlayerTest, SoundOnlyEndIsReportedOnce)
{
    player_.Mute = true;
    ASSERT_TRUE(player_.Open(test::MediaPath("tone.wav"), 0, false)) << player_.LastError();
    ASSERT_TRUE(WaitForState(psEnd, 1, 15s));
    EXPECT_FALSE(WaitForState(psEnd, 2, 1s)) << "refreshes go on, the end is not reported again";
    player_.Seek(0, true, 1500000);
    EXPECT_TRUE(WaitForState(psEnd, 2, 15s)) << "the end comes again after a seek";
    player_.Close(true);
}

// After the end, a seek back and play: new pictures come on screen and move on; a pause then
// holds the picture.
TEST_F(PlayerTest, SeekFromTheEndThenPlayMovesThePicture)
{
    ASSERT_TRUE(player_.Open(test::MediaPath("sample.avi"), 0, false)) << player_.LastError();
    ASSERT_TRUE(WaitForState(psEnd, 1, 15s));
    player_.Seek(0, true, 0);
    std::int64_t position = -1;
    ASSERT_TRUE(WaitForShown([](std::int64_t at) { return at >= 0 && at < 1000000; }, &position))
        << "a picture from the start, not the last one: " << position;
    const std::int64_t early = position;
    ASSERT_TRUE(WaitForShown([early](std::int64_t at) { return at > early + 400000; }, &position))
        << "the picture moves on from " << early;
    player_.Pause();
    ASSERT_TRUE(WaitForState(psPause));
    // At most the pictures already decoded still come due; then the picture stands.
    std::int64_t held = -1;
    ASSERT_TRUE(WaitUntilPictureStandsStill(500ms, &held)) << "the pause holds the picture";
    player_.Close(true);
}

TEST_F(PlayerTest, ADisplayThatCannotBeMadeIsReportedOnceAndPlaybackGoesOn)
{
    test::TLogCapture log;
    // SDL's dummy video cannot draw into a foreign window.
    ASSERT_TRUE(player_.Open(test::MediaPath("clip.avi"), 0x1234, false)) << player_.LastError();
    ASSERT_TRUE(WaitForState(psEnd, 1, 15s));
    const std::vector<std::string> texts = log.Texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "SDL: could not set video mode."), 1);
    player_.Close(true);
}

TEST_F(PlayerTest, SoundOnlyFilesPlayWithPositions)
{
    std::mutex positionsLock;
    std::vector<std::int64_t> positions;
    player_.OnPosition = [&](TCustomPlayer &, std::int64_t position) {
        std::lock_guard<std::mutex> guard(positionsLock);
        positions.push_back(position);
    };
    player_.Mute = true;
    ASSERT_TRUE(player_.Open(test::MediaPath("tone.wav"), 0, false)) << player_.LastError();
    std::int64_t position = 0;
    EXPECT_EQ(player_.CurrentFrame(&position).Width, 0) << "no picture";
    EXPECT_EQ(position, -1);
    ASSERT_TRUE(WaitForState(psEnd, 1, 15s));
    {
        std::lock_guard<std::mutex> guard(positionsLock);
        ASSERT_GE(positions.size(), 2u);
        EXPECT_GT(positions.back(), positions.front()) << "the clock runs while muted";
    }
    player_.Close(true);
}

TEST_F(PlayerTest, ABusyMainThreadGetsTheLatestPositionAndEveryState)
{
    SetMainThread();
    player_.TriggerEventInMainThread = true;
    std::vector<std::int64_t> positions; // main thread only
    player_.OnPosition
        = [&](TCustomPlayer &, std::int64_t position) { positions.push_back(position); };
    ASSERT_TRUE(player_.Open(test::MediaPath("clip.avi"), 0, false)) << player_.LastError();
    // Busy (not running queued calls) for the whole clip, in real time: its positions pile up
    // meanwhile.
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(test::WaitUntil([this] {
        ProcessMainThreadCalls();
        std::lock_guard<std::mutex> guard(lock_);
        return std::count(states_.begin(), states_.end(), psEnd) > 0;
    }));
    {
        std::lock_guard<std::mutex> guard(lock_);
        ASSERT_GE(states_.size(), 2u);
        EXPECT_EQ(states_.front(), psPlay);
        EXPECT_EQ(states_.back(), psEnd);
    }
    ASSERT_FALSE(positions.empty());
    EXPECT_LE(positions.size(), 4u) << "a burst arrives as its latest position";
    EXPECT_GE(positions.back(), 900000);
    player_.Close(true);
    CloseMainThreadQueue();
}

TEST_F(PlayerTest, OpeningASecondFileClosesTheFirst)
{
    ASSERT_TRUE(player_.Open(test::MediaPath("slow.avi"), 0, false)) << player_.LastError();
    ASSERT_TRUE(WaitForState(psPlay));
    ASSERT_TRUE(player_.Open(test::MediaPath("clip.avi"), 0, true)) << player_.LastError();
    ASSERT_TRUE(WaitForState(psPlay, 2));
    {
        std::lock_guard<std::mutex> guard(lock_);
        const auto stop = std::find(states_.begin(), states_.end(), psStop);
        ASSERT_NE(stop, states_.end());
        EXPECT_LT(stop - states_.begin(),
            std::find(states_.begin() + 1, states_.end(), psPlay) - states_.begin());
    }
    player_.Close(false); // returns at once; the stop follows
    EXPECT_TRUE(WaitForState(psStop, 2));
}

} // namespace
} // namespace vm
