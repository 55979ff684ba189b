#include "FFmpeg/TranscodeFixture.h"

#include <cstdlib>
#include <regex>

namespace vm::test {
namespace {

// Integrated loudness (LUFS) and true peak (dBTP) of a file, measured by the ffmpeg CLI.
struct TMeasured
{
    double Integrated = 0;
    double TruePeak = 0;
};

TMeasured MeasureWithCli(const std::string &file)
{
    const std::string report = RunCommand("ffmpeg -hide_banner -nostats -nostdin -i '" + file
        + "' -af ebur128=peak=true -f null - 2>&1");
    std::smatch integrated, peak;
    const std::regex integratedLine(R"(I:\s+(-?[0-9.]+) LUFS)");
    const std::regex peakLine(R"(Peak:\s+(-?[0-9.]+|-inf) dBFS)");
    TMeasured measured;
    // The summary at the end holds the last "I:" and "Peak:" lines.
    for (auto it = std::sregex_iterator(report.begin(), report.end(), integratedLine);
         it != std::sregex_iterator(); ++it) {
        measured.Integrated = std::stod((*it)[1]);
    }
    for (auto it = std::sregex_iterator(report.begin(), report.end(), peakLine);
         it != std::sregex_iterator(); ++it) {
        measured.TruePeak = std::stod((*it)[1]);
    }
    return measured;
}

using Loudness = Transcode;

// A quiet source and a loud one, each normalised to -23 and -16 LUFS: the result is within
// 1 LU of the target with its true peak at or under -1 dBTP, as measured independently.
TEST_F(Loudness, SourcesReachTheTargetWithinOneLu)
{
    EXPECT_NEAR(MeasureWithCli(MediaPath("quiet.flac")).Integrated, -35, 1.5);
    EXPECT_NEAR(MeasureWithCli(MediaPath("loud.flac")).Integrated, -8, 1.5);
    for (const char *source : {"quiet.flac", "loud.flac"}) {
        for (const char *target : {"-23", "-16"}) {
            const std::string name = std::string(source) + target + ".wav";
            const std::string out = Convert(
                source, {{"loudnorm", target}, {"acodec", "pcm_s16le"}, {"ar", "48000"}}, name);
            const TMeasured measured = MeasureWithCli(out);
            EXPECT_NEAR(measured.Integrated, std::atof(target), 1.0) << name;
            EXPECT_LE(measured.TruePeak, -1.0 + 0.1) << name;
            EXPECT_NEAR(Duration(out), 8.0, 0.05) << name << ": no sound lost or added";
        }
    }
}

// 5.1 sound mixed down to stereo is measured as it is heard after the mix, and sound that
// changes from 5.1 to stereo mid-stream is normalised as one.
TEST_F(Loudness, MixedDownAndChangingSound)
{
    for (const char *source : {"aac51.mp4", "flac51.mkv", "changes.ts"}) {
        const std::string out = Convert(source,
            {{"vn", ""}, {"loudnorm", "-23"}, {"acodec", "pcm_s16le"}, {"ac", "2"}},
            std::string(source) + ".wav");
        EXPECT_NEAR(MeasureWithCli(out).Integrated, -23, 1.0) << source;
    }
}

// Only the offered targets are taken; a silent source is left as it is.
TEST_F(Loudness, TargetsAndSilence)
{
    engine_->Reset();
    EXPECT_THROW(engine_->SetOption("loudnorm", "-30"), FFmpegException);
    engine_->SetOption("loudnorm", "-14");
    EXPECT_EQ(engine_->Options.LoudnessTarget, -14);

    const std::string silent = dir_ + "/silence.wav";
    RunCommand(
        "ffmpeg -nostdin -v error -f lavfi -i anullsrc=r=44100:cl=stereo -t 2 -y '" + silent + "'");
    engine_->Reset();
    ASSERT_TRUE(engine_->AddInputFile(silent));
    engine_->SetOption("loudnorm", "-16");
    engine_->SetOption("acodec", "pcm_s16le");
    const std::string out = dir_ + "/s.wav";
    ASSERT_EQ(engine_->AddOutputFile(out), 1);
    engine_->Start(false);
    ASSERT_TRUE(engine_->Finished()) << engine_->ErrorMessage();
    EXPECT_NEAR(Duration(out), 2.0, 0.05);
}

} // namespace
} // namespace vm::test
