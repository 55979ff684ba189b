// Time lines through vidmarn-cli, measured with ffprobe and beside the ffmpeg CLI of the same
// FFmpeg: what the ffmpeg CLI converts whole is converted and called converted, as long as the
// source (the last picture's duration counted; a hole in the sound kept beside pictures), and
// after a hole in the sound every beep still comes with its flash.
#include "CliRun.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <regex>

namespace fs = std::filesystem;

namespace vm::test {
namespace {

std::string Quoted(const std::string &path)
{
    return "'" + path + "'";
}

double Seconds(const std::string &text)
{
    try {
        return std::stod(text);
    } catch (const std::exception &) {
        return std::nan("");
    }
}

// The ffmpeg CLI's conversion to a catalogue entry's container and codecs, at the source's size.
struct TYardstick
{
    int Format;
    const char *Extension;
    const char *Arguments;
};

const TYardstick kYardsticks[] = {
    {111, "mp4", "-r 25 -c:v libx264 -c:a aac"},
    {300, "avi", "-r 25 -c:v mpeg4 -c:a libmp3lame"},
    {16, "mkv", "-c:v mpeg4 -c:a libmp3lame"},
    {200, "mp3", "-vn -c:a libmp3lame"},
};

const TYardstick &YardstickOf(int format)
{
    for (const TYardstick &yardstick : kYardsticks) {
        if (yardstick.Format == format) {
            return yardstick;
        }
    }
    throw std::invalid_argument("no yardstick for format " + std::to_string(format));
}

// Converts a source with vidmarn-cli at its own picture size; the output file, or "" with the
// reason in *text.
std::string ConvertWithCli(
    const std::string &source, int format, const std::string &dir, std::string *text, int *code)
{
    const std::string out = dir + "/" + std::to_string(format);
    fs::create_directories(out);
    *text = Cli("-f " + std::to_string(format) + " --size 1 -o " + Quoted(out) + " "
            + Quoted(MediaPath(source)),
        code);
    return fs::is_empty(out) ? "" : fs::directory_iterator(out)->path().string();
}

struct TLengthCase
{
    const char *Source;
    int Format;
    double Seconds; // how long a complete output lasts
};

std::ostream &operator<<(std::ostream &out, const TLengthCase &c)
{
    return out << c.Source << " " << c.Format;
}

// clang-format off
const TLengthCase kLengthCases[] = {
    {"rate1.avi", 111, 5.0}, {"rate1.avi", 300, 5.0},
    {"rate5.avi", 111, 2.0}, {"rate5.avi", 300, 2.0},
    {"rate12.mkv", 111, 3.0}, {"rate12.mkv", 300, 3.0}, {"rate12.mkv", 200, 3.0},
    // The last picture held 3 s: repeated at a constant rate, its duration at a variable one.
    {"held.mov", 111, 5.0}, {"held.mov", 300, 5.0}, {"held.mov", 16, 5.0},
    // 1.1 s of sound missing: kept beside pictures, closed in sound alone as the ffmpeg CLI does.
    {"soundgap.wmv", 111, 6.56}, {"soundgap.wmv", 300, 6.56}, {"soundgap.wmv", 200, 5.4},
    {"dropout1s.ts", 200, 7.0},
    // A container that says 6 s around 2 s of pictures and sound.
    {"longtail.mkv", 111, 2.0}, {"longtail.mkv", 300, 2.0}, {"longtail.mkv", 200, 2.0},
};
// clang-format on

class OutputLength : public testing::TestWithParam<TLengthCase>
{
};

TEST_P(OutputLength, CompleteOutputsAreCalledConverted)
{
    const TLengthCase &c = GetParam();
    const std::string dir = ScratchDir();
    std::string text;
    int code = -1;
    const std::string file = ConvertWithCli(c.Source, c.Format, dir, &text, &code);
    EXPECT_EQ(code, 0) << text;
    EXPECT_NE(text.find("完成"), std::string::npos) << text;
    ASSERT_FALSE(file.empty()) << text;
    const double length = Seconds(Probe(file, "format=duration"));
    EXPECT_NEAR(length, c.Seconds, 0.1) << file;

    const TYardstick &yardstick = YardstickOf(c.Format);
    const std::string reference = dir + "/ffmpeg." + yardstick.Extension;
    RunCommand("ffmpeg -nostdin -v error -y -i " + Quoted(MediaPath(c.Source)) + " -sn "
        + yardstick.Arguments + " " + Quoted(reference));
    const double measure = Seconds(Probe(reference, "format=duration"));
    ASSERT_FALSE(std::isnan(measure)) << "the ffmpeg CLI could not convert " << c.Source;
    EXPECT_GE(length, measure - 0.1) << "shorter than the ffmpeg CLI's " << measure << " s";
}

INSTANTIATE_TEST_SUITE_P(Sources, OutputLength, testing::ValuesIn(kLengthCases),
    [](const testing::TestParamInfo<TLengthCase> &param) {
        std::string name = param.param.Source;
        for (char &c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c))) {
                c = '_';
            }
        }
        return name + "_" + std::to_string(param.param.Format);
    });

// The flashes and beeps of the flash-and-beep sources, at x.5 s of every second (marks near
// whole seconds are the file's ends).
struct TMarks
{
    std::vector<double> Flashes;
    std::vector<double> Beeps;
};

std::vector<double> MidSecondTimes(const std::string &log, const std::regex &pattern)
{
    std::vector<double> times;
    for (auto i = std::sregex_iterator(log.begin(), log.end(), pattern);
         i != std::sregex_iterator(); ++i) {
        const double t = std::stod((*i)[1]);
        if (std::fabs(t - std::floor(t) - 0.5) < 0.2) {
            times.push_back(t);
        }
    }
    return times;
}

TMarks MeasureMarks(const std::string &file)
{
    const std::string log = RunCommand("ffmpeg -nostdin -hide_banner -i " + Quoted(file)
        + " -vf blackdetect=d=0.01:pix_th=0.5 -af silencedetect=n=-30dB:d=0.1 -f null - 2>&1");
    return {MidSecondTimes(log, std::regex("black_end:([0-9.]+)")),
        MidSecondTimes(log, std::regex("silence_end: ([0-9.]+)"))};
}

// A transport stream whose sound misses 1 s of packets (one beep gone) or one 24 ms packet:
// through the AVI and MP4 entries, the beeps after the hole stay where the source has them, each
// with its flash within one frame (25 fps) of the source's distance; the 1 s hole is one
// warning, the 24 ms one is smoothed without any.
TEST(Dropouts, EveryBeepStaysWithItsFlash)
{
    const TMarks whole = MeasureMarks(MediaPath("beeps.ts"));
    ASSERT_EQ(whole.Beeps.size(), 8u);
    ASSERT_EQ(whole.Flashes.size(), 8u);
    const double distance = whole.Flashes[0] - whole.Beeps[0];
    for (const char *source : {"dropout1s.ts", "dropout24ms.ts"}) {
        const TMarks expected = MeasureMarks(MediaPath(source));
        const bool long_hole = std::string(source) == "dropout1s.ts";
        ASSERT_EQ(expected.Beeps.size(), long_hole ? 7u : 8u) << source;
        for (const int format : {111, 300}) {
            SCOPED_TRACE(std::string(source) + " format " + std::to_string(format));
            std::string text;
            int code = -1;
            const std::string file = ConvertWithCli(source, format, ScratchDir(), &text, &code);
            ASSERT_EQ(code, 0) << text;
            std::size_t warnings = 0;
            for (auto at = text.find("the sound stops"); at != std::string::npos;
                 at = text.find("the sound stops", at + 1)) {
                ++warnings;
            }
            EXPECT_EQ(warnings, long_hole ? 1u : 0u) << text;
            const TMarks marks = MeasureMarks(file);
            ASSERT_EQ(marks.Beeps.size(), expected.Beeps.size());
            ASSERT_EQ(marks.Flashes.size(), whole.Flashes.size());
            // The outputs start where the source's first picture does.
            const double shift = marks.Flashes[0] - whole.Flashes[0];
            for (std::size_t i = 0; i < marks.Beeps.size(); ++i) {
                EXPECT_NEAR(marks.Beeps[i] - shift, expected.Beeps[i], 0.04) << "beep " << i;
                // The flash of the same second.
                const auto second = static_cast<std::size_t>(
                    std::max(0.0, std::floor(marks.Beeps[i] - shift - whole.Flashes[0] + 0.5)));
                ASSERT_LT(second, marks.Flashes.size()) << "beep " << i;
                const double flash = marks.Flashes[second];
                EXPECT_NEAR(flash - marks.Beeps[i], distance, 0.04) << "beep " << i;
            }
        }
    }
}

} // namespace
} // namespace vm::test
