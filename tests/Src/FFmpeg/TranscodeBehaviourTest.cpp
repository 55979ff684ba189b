#include "FFmpeg/TranscodeFixture.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace vm::test {
namespace {

using Behaviour = Transcode;

TEST_F(Behaviour, SizeRateAndAspectChanges)
{
    const std::string out = Convert("sample.avi",
        {{"s", "160x120"}, {"r", "10"}, {"aspect", "16:9"}, {"vcodec", "mpeg4"}}, "changed.avi");
    EXPECT_EQ(Probe(out, "stream=width,height,display_aspect_ratio,r_frame_rate", "v:0"),
        "160\n120\n16:9\n10/1");
    EXPECT_NEAR(VideoFrames(out), 30, 1);
}

TEST_F(Behaviour, FiltersFlipAndNegateThePicture)
{
    // White top-left quadrant: flipped both ways it is bottom-right, negated it turns black.
    const std::string out = Convert(
        "quadrant.avi", {{"vf", "hflip,vflip,negate"}, {"vcodec", "ffv1"}}, "filtered.avi");
    const std::vector<std::uint8_t> luma = FirstPictureLuma(out);
    ASSERT_EQ(luma.size(), 64u * 64u);
    EXPECT_GT(luma[8 * 64 + 8], 230) << "top-left";
    EXPECT_LT(luma[56 * 64 + 56], 25) << "bottom-right";
}

TEST_F(Behaviour, CropBandsCutThePicture)
{
    engine_->Reset();
    ASSERT_TRUE(engine_->AddInputFile(MediaPath("quadrant.avi")));
    engine_->SetOption("croptop", "32");
    engine_->SetOption("cropleft", "32");
    engine_->SetOption("vcodec", "ffv1");
    const std::string out = dir_ + "/cropped.avi";
    ASSERT_EQ(engine_->AddOutputFile(out), 1);
    engine_->Start(false);
    ASSERT_FALSE(engine_->Failed()) << engine_->ErrorMessage();
    EXPECT_EQ(Probe(out, "stream=width,height", "v:0"), "32\n32");
    const std::vector<std::uint8_t> luma = FirstPictureLuma(out);
    ASSERT_EQ(luma.size(), 32u * 32u);
    EXPECT_LT(luma[16 * 32 + 16], 25) << "only the black bottom-right quadrant is left";
}

// "vb" and "ab" reach the encoders, whatever defaults the encoder brings (libx264 starts from
// its own, without a bit rate).
TEST_F(Behaviour, BitRatesReachTheEncoders)
{
    const auto videoBytes = [this](const char *codec, const char *rate) {
        const std::string out = Convert("noisy.mkv", {{"vcodec", codec}, {"vb", rate}, {"an", ""}},
            std::string(codec) + rate + ".mkv");
        return std::stod(Probe(out, "format=size"));
    };
    const double x264Low = videoBytes("libx264", "200000");
    const double x264High = videoBytes("libx264", "800000");
    EXPECT_NEAR(x264Low, 200000 * 3 / 8, 200000 * 3 / 8 * 0.25);
    EXPECT_NEAR(x264High, 800000 * 3 / 8, 800000 * 3 / 8 * 0.25);
    EXPECT_GT(videoBytes("mpeg4", "800000"), 1.8 * videoBytes("mpeg4", "200000"));
    for (const char *rate : {"64000", "192000"}) {
        const std::string out = Convert("noisy.mkv", {{"vn", ""}, {"acodec", "mp2"}, {"ab", rate}},
            std::string("mp2") + rate + ".mkv");
        EXPECT_EQ(Probe(out, "stream=bit_rate", "a:0"), rate);
        EXPECT_NEAR(std::stod(Probe(out, "format=size")), std::stod(rate) * 3 / 8,
            std::stod(rate) * 3 / 8 * 0.1)
            << rate;
    }
}

TEST_F(Behaviour, VolumeScalesAndClipsSamples)
{
    const int peak = PeakSample(MediaPath("tone.wav"));
    ASSERT_GT(peak, 1000);
    const std::string louder
        = Convert("tone.wav", {{"vol", "512"}, {"acodec", "pcm_s16le"}}, "x2.wav");
    EXPECT_NEAR(PeakSample(louder), 2 * peak, 2);
    const std::string silent
        = Convert("tone.wav", {{"vol", "0"}, {"acodec", "pcm_s16le"}}, "x0.wav");
    EXPECT_EQ(PeakSample(silent), 0);
    const std::string clipped
        = Convert("tone.wav", {{"vol", "25600"}, {"acodec", "pcm_s16le"}}, "x100.wav");
    EXPECT_EQ(PeakSample(clipped), 32768) << "clipped, not wrapped";
}

TEST_F(Behaviour, StartAndLengthFramesAndSizeLimits)
{
    const std::string part
        = Convert("sample.avi", {{"t", "1"}, {"vcodec", "mpeg4"}}, "part.avi", {{"ss", "1"}});
    EXPECT_NEAR(Duration(part), 1.0, 0.15);

    const std::string frames
        = Convert("sample.avi", {{"vframes", "10"}, {"vcodec", "mpeg4"}}, "frames.avi");
    EXPECT_EQ(VideoFrames(frames), 10);
    // The sound stops with the pictures, within three of its 26 ms frames: reading ends at
    // the limit, not some packets later.
    const std::string both = Convert(
        "busy.mp4", {{"vframes", "50"}, {"vcodec", "mpeg4"}, {"acodec", "mp2"}}, "both.avi");
    EXPECT_EQ(VideoFrames(both), 50);
    EXPECT_NEAR(std::stod(Probe(both, "stream=duration", "a:0")), 2.0, 0.08);

    const std::string limited = Convert(
        "sample.avi", {{"fs", "20000"}, {"vcodec", "mpeg4"}, {"qscale", "2"}}, "limited.avi");
    EXPECT_LT(fs::file_size(limited), 60000u);
    EXPECT_GT(VideoFrames(limited), 0) << "the trailer was written: the file plays";
}

TEST_F(Behaviour, JoinedInputsFollowOneAnother)
{
    const std::string out
        = Prepare({"sample.avi", "sample.avi"}, {{"vcodec", "mpeg4"}}, "joined.avi", {}, true);
    engine_->Start(false);
    ASSERT_FALSE(engine_->Failed()) << engine_->ErrorMessage();
    EXPECT_NEAR(Duration(out), 6.0, 0.2);
    EXPECT_EQ(VideoFrames(out), 150);
    // An encoder that holds frames back (B-frames) loses none at the join either.
    const std::string delayed = Prepare({"sample.avi", "sample.avi", "sample.avi"},
        {{"vcodec", "libx264"}, {"an", ""}}, "joined.mp4", {}, true);
    engine_->Start(false);
    ASSERT_FALSE(engine_->Failed()) << engine_->ErrorMessage();
    EXPECT_EQ(VideoFrames(delayed), 225);
    EXPECT_NEAR(Duration(delayed), 9.0, 0.2);
}

TEST_F(Behaviour, TwoPassWithALogPrefix)
{
    const std::string prefix = dir_ + "/stats";
    Convert("sample.avi",
        {{"vcodec", "mpeg4"}, {"b", "200000"}, {"pass", "1"}, {"passlogfile", prefix}, {"an", "1"}},
        "pass1.avi");
    ASSERT_TRUE(fs::exists(prefix + "-0.log"));
    EXPECT_GT(fs::file_size(prefix + "-0.log"), 0u);
    const std::string out = Convert("sample.avi",
        {{"vcodec", "mpeg4"}, {"b", "200000"}, {"pass", "2"}, {"passlogfile", prefix}, {"an", "1"}},
        "pass2.avi");
    EXPECT_EQ(VideoFrames(out), 75);
}

TEST_F(Behaviour, StreamCopyKeepsTheCodecs)
{
    const std::string out
        = Convert("sample.avi", {{"vcodec", "copy"}, {"acodec", "copy"}}, "copied.mkv");
    EXPECT_EQ(Probe(out, "stream=codec_name"), "mpeg4\nmp2");
    EXPECT_NEAR(Duration(out), 3.0, 0.1);
    EXPECT_EQ(VideoFrames(out), 75);
}

TEST_F(Behaviour, ShortestEndsAtTheFirstEndOfFile)
{
    // Video from the 60 s input, audio from the 2 s tone.
    const TOptions maps = {{"map", "0:0"}, {"map", "1:0"}, {"vcodec", "mpeg4"}, {"acodec", "mp2"}};
    TOptions shortest = maps;
    shortest.push_back({"shortest", "1"});
    std::string out = Prepare({"long60.mkv", "tone.wav"}, shortest, "shortest.mkv");
    engine_->Start(false);
    ASSERT_FALSE(engine_->Failed()) << engine_->ErrorMessage();
    EXPECT_LT(Duration(out), 5.0);

    out = Prepare({"long60.mkv", "tone.wav"}, maps, "longest.mkv");
    engine_->Start(false);
    ASSERT_FALSE(engine_->Failed()) << engine_->ErrorMessage();
    EXPECT_NEAR(Duration(out), 60.0, 1.0);
}

TEST_F(Behaviour, ProgressReportsFramesOrMinusOneForAudio)
{
    struct TReport
    {
        int File, Frame, Fps;
        float Quality;
        std::int64_t Size, TimeUs, Total;
    };
    std::vector<TReport> reports;
    auto record = [&reports](TCustomFFmpeg &, int file, int frame, int fps, float quality, float,
                      std::int64_t size, std::int64_t timeUs, std::int64_t total) {
        reports.push_back({file, frame, fps, quality, size, timeUs, total});
    };
    Prepare({"tone.wav"}, {{"acodec", "mp2"}}, "audio.mp2");
    engine_->ProgressCallback = record;
    engine_->Start(false);
    ASSERT_FALSE(reports.empty());
    const TReport &last = reports.back();
    EXPECT_EQ(last.File, -1);
    EXPECT_EQ(last.Frame, -1);
    EXPECT_EQ(last.Fps, -1);
    EXPECT_FLOAT_EQ(last.Quality, -1.0f);
    EXPECT_GT(last.Size, 0);
    EXPECT_NEAR(static_cast<double>(last.TimeUs), 2e6, 1e5);
    EXPECT_NEAR(static_cast<double>(last.Total), 2e6, 1e5);

    reports.clear();
    Prepare({"sample.avi"}, {{"vcodec", "mpeg4"}}, "video.avi");
    engine_->ProgressCallback = record;
    engine_->ProgressIntervalUs = 0;
    engine_->Start(false);
    ASSERT_FALSE(reports.empty());
    for (const TReport &report : reports) {
        EXPECT_GE(report.Frame, 1) << "no report before the first video frame";
    }
    EXPECT_EQ(reports.back().Frame, 75);
    EXPECT_NEAR(static_cast<double>(reports.back().TimeUs), 3e6, 1e5);
}

// Where the last packet of a file's first stream of a kind ("v", "a") ends, in seconds.
double StreamEnd(const std::string &file, const std::string &kind)
{
    const std::string last = RunCommand("ffprobe -v error -select_streams " + kind
        + ":0 -show_entries packet=pts_time,duration_time -of csv=p=0 '" + file + "' | tail -1");
    const auto comma = last.find(',');
    return comma == std::string::npos
        ? -1
        : std::stod(last.substr(0, comma)) + std::stod(last.substr(comma + 1));
}

// The last picture lasts its own duration: at a constant rate it is repeated until the source's
// pictures end (within the recording time), at a variable one its packet carries the duration.
TEST_F(Behaviour, TheLastPictureLastsItsDuration)
{
    struct TCase
    {
        const char *Source;
        TOptions Options;
        const char *Output;
        int Frames;
        double Seconds;
    };
    const TCase cases[] = {
        // 26 pictures, the last one held 3 s.
        {"held.mov", {{"vcodec", "mpeg4"}, {"r", "25"}}, "held.avi", 125, 5.0},
        {"held.mov", {{"vcodec", "mpeg4"}}, "held.mkv", 26, 5.0},
        {"held.mov", {{"vcodec", "mpeg4"}, {"r", "25"}, {"t", "3"}}, "held3.avi", 75, 3.0},
        {"rate5.avi", {{"vcodec", "libx264"}, {"r", "25"}}, "rate5.mp4", 50, 2.0},
        {"rate1.avi", {{"vcodec", "mpeg4"}, {"r", "25"}}, "rate1.avi", 125, 5.0},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Output);
        const std::string out = Convert(c.Source, c.Options, c.Output);
        EXPECT_EQ(VideoFrames(out), c.Frames);
        EXPECT_NEAR(Duration(out), c.Seconds, 0.05);
    }
}

// A hole in the source's sound longer than 40 ms keeps its length beside pictures (filled
// with silence, one warning giving its place and length); sound alone closes it; a shorter
// one stays smoothed, without a warning.
TEST_F(Behaviour, HolesInTheSoundAreKeptBesidePictures)
{
    struct TCase
    {
        const char *Source;
        TOptions Options;
        const char *Output;
        const char *Kind; // the stream whose end is measured
        double SoundEnd;
        const char *Warning; // "" for none
    };
    const TOptions both = {{"vcodec", "mpeg4"}, {"acodec", "mp2"}};
    const TOptions sound = {{"vn", ""}, {"acodec", "mp2"}};
    const TCase cases[] = {
        {"dropout1s.ts", both, "kept.mkv", "a", 8.0, "filled with silence"},
        {"dropout1s.ts", sound, "closed.mka", "a", 7.0, "closed"},
        {"dropout24ms.ts", both, "smoothed.mkv", "a", 7.98, ""},
    };
    const std::regex warning("the sound stops for ([0-9.]+) s at ([0-9.]+) s; the gap is (.*)");
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Output);
        log_.Clear();
        const std::string out = Convert(c.Source, c.Options, c.Output);
        EXPECT_NEAR(StreamEnd(out, c.Kind), c.SoundEnd, 0.05);
        std::vector<std::smatch> found;
        const std::vector<std::string> texts = log_.Texts();
        for (const std::string &text : texts) {
            std::smatch match;
            if (std::regex_search(text, match, warning)) {
                found.push_back(match);
            }
        }
        if (*c.Warning == '\0') {
            EXPECT_TRUE(found.empty()) << found.front().str();
            continue;
        }
        ASSERT_EQ(found.size(), 1u) << "one warning per hole";
        // The sound packets from 4 s to 5 s of the source are missing.
        EXPECT_NEAR(std::stod(found[0][1]), 1.0, 0.05);
        EXPECT_NEAR(std::stod(found[0][2]), 4.0, 0.05);
        EXPECT_EQ(found[0][3].str().rfind(c.Warning, 0), 0u) << found[0][3];
    }
}

// Outputs whose time stamps a bitstream filter halves while they are written last half of
// what the run encoded: the read-back check fails them.
TEST_F(Behaviour, EncodedOutputsCutShortFail)
{
    const TOptions cases[] = {
        {{"vcodec", "mpeg4"}, {"an", ""}, {"vbsf", "setts=ts=TS/2"}},
        {{"vn", ""}, {"acodec", "mp2"}, {"absf", "setts=ts=TS/2"}},
    };
    for (const TOptions &options : cases) {
        SCOPED_TRACE(options.back().first);
        const std::string out = Prepare({"sample.avi"}, options, "half.mkv");
        engine_->Start(false);
        EXPECT_TRUE(engine_->Failed());
        EXPECT_NE(engine_->ErrorMessage().find("half.mkv: the written file lasts 1.5 s of 3.0 s"),
            std::string::npos)
            << engine_->ErrorMessage();
        EXPECT_FALSE(fs::exists(out));
    }
}

// Runs the engine on its worker thread and counts its reports and terminate notifications.
class Threaded : public Transcode
{
protected:
    void StartThreaded()
    {
        engine_->TerminateCallback = [this](TCustomFFmpeg &) { ++terminations_; };
        engine_->ProgressCallback = [this](TCustomFFmpeg &, int, int frame, int, float, float,
                                        std::int64_t, std::int64_t, std::int64_t) {
            framesReported_ = frame;
            if (atReport_) {
                atReport_();
            }
        };
        engine_->ProgressIntervalUs = 0;
        TConvertThread *thread = engine_->Start(true);
        ASSERT_NE(thread, nullptr);
        thread->Resume();
    }

    std::atomic<int> terminations_ {0};
    std::atomic<int> framesReported_ {0};
    // Runs on the worker at each report, before the run goes on; set before StartThreaded.
    std::function<void()> atReport_;
};

TEST_F(Threaded, StopEndsALongRunWithAPlayableOutput)
{
    const std::string out
        = Prepare({"long90.mkv"}, {{"vcodec", "mpeg4"}}, "stopped.mkv", {{"re", "1"}});
    StartThreaded();
    ASSERT_TRUE(WaitUntil([this] { return framesReported_ >= 2; }));
    engine_->Stop(true);
    EXPECT_FALSE(engine_->Running());
    EXPECT_FALSE(engine_->Finished());
    EXPECT_FALSE(engine_->Failed()) << engine_->ErrorMessage();
    ASSERT_TRUE(WaitUntil([this] { return terminations_ == 1; }));
    // Cut short: kept under the stopped name, never under the name of a finished output.
    const std::string kept = StoppedOutputName(out);
    EXPECT_EQ(fs::path(kept).filename(), "stopped.stopped.mkv");
    EXPECT_FALSE(fs::exists(out));
    EXPECT_TRUE(PartFilesOf(out).empty());
    EXPECT_LT(Duration(kept), 30.0);
    EXPECT_GT(VideoFrames(kept), 0);

    // The next run of the same output finishes it and removes the stopped attempt.
    const std::string again = Prepare({"sample.avi"}, {{"vcodec", "mpeg4"}}, "stopped.mkv");
    engine_->Start(false);
    EXPECT_TRUE(engine_->Finished()) << engine_->ErrorMessage();
    EXPECT_TRUE(fs::exists(again));
    EXPECT_FALSE(fs::exists(kept));
}

TEST_F(Threaded, PauseHoldsTheOutputAndResumeFinishes)
{
    const std::string out
        = Prepare({"sample.avi"}, {{"vcodec", "mpeg4"}}, "paused.avi", {{"re", "1"}});
    StartThreaded();
    ASSERT_TRUE(WaitUntil([this] { return framesReported_ >= 5; }));
    engine_->Pause();
    ASSERT_TRUE(engine_->WaitPauseHeld(std::chrono::seconds(30))) << "the worker stops at its gate";
    // While running, the output is written under its temporary name only.
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(PartFilesOf(out).size(), 1u);
    EXPECT_TRUE(engine_->Running());
    EXPECT_TRUE(engine_->Paused());
    engine_->Resume();
    ASSERT_TRUE(WaitUntil([this] { return terminations_ == 1; }));
    EXPECT_TRUE(engine_->Finished());
    EXPECT_EQ(VideoFrames(out), 75);
}

// The loudness measuring pass before the conversion obeys pause and stop: paused from its
// first progress report, the run is held in it; a stop there ends the run with no output.
TEST_F(Threaded, TheLoudnessPassPausesAndStops)
{
    const std::string out
        = Prepare({"quiet.flac"}, {{"loudnorm", "-16"}, {"acodec", "pcm_s16le"}}, "measured.wav");
    std::atomic<bool> measuring {false};
    engine_->TerminateCallback = [this](TCustomFFmpeg &) { ++terminations_; };
    engine_->ProgressCallback = [&measuring](TCustomFFmpeg &engine, int, int, int, float, float,
                                    std::int64_t, std::int64_t, std::int64_t) {
        if (engine.MeasuringLoudness()) {
            engine.Pause(); // the worker's next step waits at the gate
            measuring = true;
        }
    };
    TConvertThread *thread = engine_->Start(true);
    ASSERT_NE(thread, nullptr);
    thread->Resume();
    ASSERT_TRUE(WaitUntil([&measuring] { return measuring.load(); }));
    EXPECT_TRUE(engine_->MeasuringLoudness());
    EXPECT_TRUE(engine_->Paused());
    engine_->Stop(true);
    ASSERT_TRUE(WaitUntil([this] { return terminations_ == 1; }));
    EXPECT_FALSE(engine_->Finished());
    EXPECT_FALSE(engine_->MeasuringLoudness());
    EXPECT_FALSE(fs::exists(out));
    EXPECT_TRUE(PartFilesOf(out).empty());
}

// Outputs are read back at the end: one damaged while it is written (its head cut off, the
// writer going on past a hole of zeros) or one shorter than what the run read fails with the
// reason and leaves no file, neither under the final name nor the temporary one.
TEST_F(Threaded, AnOutputCutShortFailsAndLeavesNoFile)
{
    const std::string out
        = Prepare({"sample.avi"}, {{"vcodec", "mpeg4"}}, "damaged.mkv", {{"re", "1"}});
    // Checked at each report, the worker waiting: once the head has reached the disk it is cut.
    bool damaged = false; // the worker's
    atReport_ = [&out, &damaged] {
        std::error_code error;
        const std::string part = PartFileOf(out);
        if (!damaged && !part.empty() && fs::file_size(part, error) >= 40000 && !error) {
            fs::resize_file(part, 0);
            damaged = true;
        }
    };
    StartThreaded();
    ASSERT_TRUE(WaitUntil([this] { return terminations_ == 1; }));
    EXPECT_TRUE(damaged) << "the head reached the disk during the run";
    EXPECT_FALSE(engine_->Finished());
    EXPECT_TRUE(engine_->Failed());
    EXPECT_NE(engine_->ErrorMessage().find("damaged.mkv: the written file cannot be read back"),
        std::string::npos)
        << engine_->ErrorMessage();
    EXPECT_FALSE(fs::exists(out));
    EXPECT_TRUE(PartFilesOf(out).empty());

    // Time stamps halved on the way out: the pictures last half of the source.
    const std::string half = Prepare(
        {"sample.avi"}, {{"vcodec", "copy"}, {"an", ""}, {"vbsf", "setts=ts=TS/2"}}, "half.mkv");
    engine_->Start(false);
    EXPECT_TRUE(engine_->Failed());
    EXPECT_NE(engine_->ErrorMessage().find("half.mkv: the written file lasts 1.5 s of 3.0 s"),
        std::string::npos)
        << engine_->ErrorMessage();
    EXPECT_FALSE(fs::exists(half));
}

TEST_F(Threaded, TerminateIsNotifiedOncePerRun)
{
    int notified = 0;
    engine_->TerminateCallback = [&notified](TCustomFFmpeg &) { ++notified; };
    engine_->StopOrNotify(true);
    EXPECT_EQ(notified, 1);
    engine_->StopOrNotify(true);
    EXPECT_EQ(notified, 1);

    engine_->Reset();
    engine_->Start(false);
    EXPECT_EQ(notified, 2);
    EXPECT_TRUE(engine_->Failed());
    EXPECT_EQ(engine_->ErrorMessage(), "At least one output file must be specified");
    EXPECT_EQ(engine_->Start(false), nullptr) << "terminated and not reset: nothing happens";
    EXPECT_EQ(notified, 2);

    engine_->Reset();
    ASSERT_GE(engine_->AddOutputFile(dir_ + "/no input.avi"), 1);
    engine_->Start(false);
    EXPECT_EQ(engine_->ErrorMessage(), "At least one input file must be specified");
    EXPECT_EQ(notified, 3);
}

TEST_F(Behaviour, MappingFailuresName)
{
    engine_->Reset();
    ASSERT_TRUE(engine_->AddInputFile(MediaPath("sample.avi")));
    engine_->SetOption("scodec", "subrip");
    engine_->SetOption("vn", "1");
    engine_->SetOption("an", "1");
    ASSERT_EQ(engine_->AddOutputFile(dir_ + "/subs.mkv"), 1) << engine_->LastError();
    engine_->SetOption("newsubtitle", "");
    engine_->Start(false);
    EXPECT_TRUE(engine_->Failed());
    EXPECT_EQ(engine_->ErrorMessage(),
        "Could not find input stream matching output stream #0.0 (Subtitle)");
    EXPECT_FALSE(fs::exists(dir_ + "/subs.mkv")) << "the empty output is deleted";
}

TEST_F(Behaviour, AnAbsurdSampleRateIsRefusedNotResampled)
{
    // The tone with a header that claims 318840640 Hz: resampling that to 22050 Hz would build
    // a filter of gigabytes.
    std::ifstream in(MediaPath("tone.wav"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.compare(12, 4, "fmt "), 0);
    const std::uint32_t rate = 318840640;
    for (int i = 0; i < 4; ++i) {
        bytes[24 + static_cast<std::size_t>(i)] = static_cast<char>(rate >> (8 * i));
        bytes[28 + static_cast<std::size_t>(i)] = static_cast<char>((rate * 4) >> (8 * i));
    }
    const std::string fast = dir_ + "/fast.wav";
    std::ofstream(fast, std::ios::binary) << bytes;

    engine_->Reset();
    ASSERT_TRUE(engine_->AddInputFile(fast)) << engine_->LastError();
    engine_->SetOption("ar", "22050");
    engine_->SetOption("acodec", "pcm_s16le");
    ASSERT_EQ(engine_->AddOutputFile(dir_ + "/slow.wav"), 1) << engine_->LastError();
    engine_->Start(false);
    EXPECT_TRUE(engine_->Failed());
    EXPECT_NE(
        engine_->ErrorMessage().find("@ 318840640 Hz to 2 channels @ 22050 Hz"), std::string::npos)
        << engine_->ErrorMessage();
}

} // namespace
} // namespace vm::test

namespace vm::test {
namespace {

// A copy of the Motion JPEG sample whose picture in the middle is all zeros.
std::string DamagedCopy(const std::string &dir)
{
    std::ifstream in(MediaPath("mjpeg.avi"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto start = bytes.find("\xff\xd8", bytes.size() / 2);
    const auto end = bytes.find("\xff\xd9", start);
    EXPECT_NE(end, std::string::npos);
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(start),
        bytes.begin() + static_cast<std::ptrdiff_t>(end + 2), '\0');
    const std::string damaged = dir + "/damaged.avi";
    std::ofstream(damaged, std::ios::binary) << bytes;
    return damaged;
}

TEST_F(Behaviour, CorruptPacketsAreSkippedUnlessExitOnError)
{
    const std::string damaged = DamagedCopy(dir_);
    for (const bool exitOnError : {false, true}) {
        engine_->Reset();
        ASSERT_TRUE(engine_->AddInputFile(damaged)) << engine_->LastError();
        engine_->SetOption("vcodec", "mpeg4");
        if (exitOnError) {
            engine_->SetOption("xerror", "");
        }
        ASSERT_EQ(engine_->AddOutputFile(dir_ + "/repaired.avi"), 1);
        engine_->Start(false);
        if (exitOnError) {
            EXPECT_TRUE(engine_->Failed());
            EXPECT_EQ(engine_->ErrorMessage(), "Error while decoding stream #0.0 (Video)");
        } else {
            EXPECT_FALSE(engine_->Failed()) << engine_->ErrorMessage();
            EXPECT_TRUE(log_.Contains("Error while decoding stream #0.0 (Video)"));
            EXPECT_GE(VideoFrames(dir_ + "/repaired.avi"), 48);
        }
    }
}

// A disk that takes nothing: the task fails with the reason, even when everything it wrote
// was still in the buffers when the trailer came.
TEST_F(Behaviour, FullDiskFailsTheRun)
{
    engine_->Reset();
    ASSERT_TRUE(engine_->AddInputFile(MediaPath("clip.avi"))) << engine_->LastError();
    engine_->SetOption("f", "avi");
    engine_->SetOption("vframes", "2");
    engine_->SetOption("an", "");
    ASSERT_EQ(engine_->AddOutputFile("/dev/full"), 1) << engine_->LastError();
    engine_->Start(false);
    EXPECT_TRUE(engine_->Failed());
    EXPECT_FALSE(engine_->Finished());
    EXPECT_NE(engine_->ErrorMessage().find("No space left on device"), std::string::npos)
        << engine_->ErrorMessage();
}

// Copies into AVI keep one index entry per frame (a 90 kHz source time base would write an
// entry per tick); "aspect" on a copied stream changes only the stored aspect ratio.
TEST_F(Behaviour, StreamCopiesKeepSizeAndAspect)
{
    const std::string copied
        = Convert("programs.ts", {{"vcodec", "copy"}, {"acodec", "copy"}}, "copied.avi");
    const double sourceSize = static_cast<double>(fs::file_size(MediaPath("programs.ts")));
    EXPECT_LT(static_cast<double>(fs::file_size(copied)), 1.5 * sourceSize);
    EXPECT_NEAR(Duration(copied), Duration(MediaPath("programs.ts")), 0.1);

    const std::string widened = Convert("anamorphic.mp4",
        {{"vcodec", "copy"}, {"acodec", "copy"}, {"aspect", "16:9"}}, "widened.mkv");
    EXPECT_EQ(Probe(widened, "stream=display_aspect_ratio", "v:0"), "16:9");
}

// Subtitles through their encoders: text into Matroska as ASS with the source's timing,
// bitmaps (DVD subtitles) as bitmaps, since text cannot be made from them.
TEST_F(Behaviour, SubtitlesAreReEncodedByKind)
{
    const std::string text = Convert("subtitled.mkv", {{"vcodec", "mpeg4"}}, "text.mkv");
    EXPECT_EQ(Probe(text, "stream=codec_name", "s"), "ass");
    // Their lengths and the time between them as in the source (the muxer may shift every
    // stream alike).
    std::istringstream times(Probe(text, "packet=pts_time,duration_time", "s"));
    double first = 0, firstLength = 0, second = 0, secondLength = 0;
    times >> first >> firstLength >> second >> secondLength;
    EXPECT_DOUBLE_EQ(firstLength, 1.0);
    EXPECT_DOUBLE_EQ(secondLength, 0.8);
    EXPECT_NEAR(second - first, 1.5, 0.001);

    const std::string boxes = dir_ + "/boxes.mkv";
    ASSERT_TRUE(WriteBoxSubtitle(boxes));
    const std::string source = dir_ + "/bitmaps.mkv";
    RunCommand("ffmpeg -nostdin -v error -y -i '" + MediaPath("sample.avi") + "' -i '" + boxes
        + "' -map 0 -map 1 -c copy -t 3 '" + source + "'");
    engine_->Reset();
    ASSERT_TRUE(engine_->AddInputFile(source)) << engine_->LastError();
    engine_->SetOption("vcodec", "mpeg4");
    ASSERT_EQ(engine_->AddOutputFile(dir_ + "/bitmaps-out.mkv"), 1) << engine_->LastError();
    engine_->Start(false);
    EXPECT_FALSE(engine_->Failed()) << engine_->ErrorMessage();
    EXPECT_EQ(
        Probe(dir_ + "/bitmaps-out.mkv", "stream=codec_name,width", "s"), "dvd_subtitle\n320");
}

// A bitstream filter named with a blank before its options works like one without; a
// preview callback that throws switches the previews off and the conversion goes on.
TEST_F(Behaviour, FiltersAndPreviewsNeverBreakARun)
{
    const std::string filtered = Convert(
        "aac51.mp4", {{"vcodec", "copy"}, {"an", ""}, {"vbsf", "null ="}}, "filtered.mkv");
    EXPECT_NEAR(Duration(filtered), 3.0, 0.1);

    Prepare({"sample.avi"}, {{"vcodec", "mpeg4"}}, "previewed.avi");
    engine_->PreviewIntervalUs = 0;
    engine_->SetPreviewFlags(2);
    int calls = 0;
    engine_->PreviewBitmapCallback
        = [&calls](TCustomFFmpeg &, const TBitmap24 &, std::int64_t, int) {
              ++calls;
              throw std::runtime_error("preview failed");
          };
    engine_->Start(false);
    EXPECT_FALSE(engine_->Failed()) << engine_->ErrorMessage();
    EXPECT_TRUE(engine_->Finished());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(engine_->PreviewFlags(), 0);
    EXPECT_EQ(VideoFrames(dir_ + "/previewed.avi"), 75);
}

} // namespace
} // namespace vm::test

namespace vm::test {
namespace {

TEST(Concurrent, TwoEnginesConvertAtTheSameTime)
{
    LoadConverterLibraries();
    const std::string dir = ScratchDir();
    std::mutex lock;
    std::condition_variable ended;
    int terminations = 0; // guarded by lock
    std::vector<std::unique_ptr<TCustomFFmpeg>> engines;
    for (int i = 0; i < 2; ++i) {
        auto engine = std::make_unique<TCustomFFmpeg>(4);
        engine->Reset();
        ASSERT_TRUE(engine->AddInputFile(MediaPath("sample.avi")));
        engine->SetOption("vcodec", "mpeg4");
        engine->SetOption("acodec", "mp2");
        ASSERT_EQ(engine->AddOutputFile(dir + "/out" + std::to_string(i) + ".avi"), 1);
        engine->TerminateCallback = [&](TCustomFFmpeg &) {
            std::lock_guard<std::mutex> guard(lock);
            ++terminations;
            ended.notify_all();
        };
        engines.push_back(std::move(engine));
    }
    for (auto &engine : engines) {
        engine->Start(true)->Resume();
    }
    {
        std::unique_lock<std::mutex> held(lock);
        ASSERT_TRUE(
            ended.wait_for(held, std::chrono::seconds(120), [&] { return terminations == 2; }));
    }
    for (int i = 0; i < 2; ++i) {
        engines[static_cast<std::size_t>(i)]->Stop(true);
        EXPECT_TRUE(engines[static_cast<std::size_t>(i)]->Finished());
        EXPECT_EQ(VideoFrames(dir + "/out" + std::to_string(i) + ".avi"), 75);
    }
}

} // namespace
} // namespace vm::test
