// Sources of the kind users own, converted with the presets that matter and measured with
// ffprobe and the ffmpeg CLI: every conversion the ffmpeg CLI can make must succeed and give a
// complete file of the right length.
#include "CliRun.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;

namespace vm::test {
namespace {

std::string Quoted(const std::string &path)
{
    return "'" + path + "'";
}

// The media types of a file's streams in order, e.g. "video,audio".
std::string StreamKinds(const std::string &file)
{
    std::string kinds;
    std::istringstream lines(Probe(file, "stream=codec_type"));
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty()) {
            kinds += (kinds.empty() ? "" : ",") + line;
        }
    }
    return kinds;
}

double Seconds(const std::string &text)
{
    try {
        return std::stod(text);
    } catch (const std::exception &) {
        return std::nan("");
    }
}

// How long the readable content of a source lasts, from its packets: from the earliest
// time stamp to the latest end (a damaged file's header may promise more).
double ContentDuration(const std::string &source)
{
    std::istringstream lines(
        RunCommand("ffprobe -v quiet -show_entries packet=pts_time,duration_time "
                   "-select_streams V -of csv=p=0 "
            + Quoted(source)
            + "; ffprobe -v quiet -show_entries packet=pts_time,duration_time "
              "-select_streams a -of csv=p=0 "
            + Quoted(source)));
    double first = 1e9;
    double last = -1e9;
    for (std::string line; std::getline(lines, line);) {
        const auto comma = line.find(',');
        const double pts = Seconds(line.substr(0, comma));
        const double duration = comma == std::string::npos ? 0 : Seconds(line.substr(comma + 1));
        if (std::isnan(pts)) {
            continue; // no time stamp, or not a packet line
        }
        first = std::min(first, pts);
        last = std::max(last, pts + (std::isnan(duration) ? 0 : duration));
    }
    return last - first;
}

struct TSource
{
    const char *Name;
    bool Video;
};

std::ostream &operator<<(std::ostream &out, const TSource &s)
{
    return out << s.Name;
}

// clang-format off
const TSource kSources[] = {
    {"aac51.mp4", true}, {"ac351.mkv", true}, {"flac51.mkv", true}, {"aac71.m4a", false},
    {"mono22k.wav", false}, {"u8.wav", false}, {"vp8.webm", true}, {"mpeg4aac51.mkv", true},
    {"hevc10.mkv", true}, {"vfr.mp4", true}, {"odd.mkv", true}, {"anamorphic.mp4", true},
    {"interlaced.mpg", true}, {"programs.ts", true}, {"changes.ts", true},
    {"subtitled.mkv", true}, {"covered.mp3", true}, {"flashbeep.mp4", true},
    {"truncated.mkv", true},
};
// clang-format on

// AVI/MPEG-4, DVD, SVCD, VCD, MP4/H.264, MP3, Matroska, WMV.
const int kPresets[] = {300, 19, 20, 21, 111, 200, 16, 22};

class RealMedia : public testing::TestWithParam<TSource>
{
};

TEST_P(RealMedia, EveryPresetGivesACompleteFile)
{
    const TSource &source = GetParam();
    const std::string input = MediaPath(source.Name);
    const std::string dir = ScratchDir();
    const double expected = ContentDuration(input);
    ASSERT_GT(expected, 0) << "the ffmpeg CLI cannot read " << source.Name;
    for (const int preset : kPresets) {
        SCOPED_TRACE("format " + std::to_string(preset));
        const std::string out = dir + "/" + std::to_string(preset);
        fs::create_directories(out);
        int code = -1;
        const std::string text = Cli(
            "-f " + std::to_string(preset) + " -o " + Quoted(out) + " " + Quoted(input), &code);
        EXPECT_EQ(code, 0) << text;
        ASSERT_FALSE(fs::is_empty(out)) << text;
        const std::string file = fs::directory_iterator(out)->path().string();
        const std::string kinds = StreamKinds(file);
        const bool wantsVideo = source.Video && preset != 200;
        // An MP3 keeps the source's cover picture, copied, as its only picture.
        const bool keepsCover = preset == 200 && std::string(source.Name) == "covered.mp3";
        EXPECT_EQ(kinds.find("video") != std::string::npos, wantsVideo || keepsCover) << kinds;
        if (keepsCover) {
            EXPECT_EQ(Probe(file, "stream_disposition=attached_pic", "v"), "1");
        }
        EXPECT_NE(kinds.find("audio"), std::string::npos) << kinds;
        // A complete file: as long as the source, and decodable to the end without errors.
        const double duration = Seconds(Probe(file, "format=duration"));
        // 5 %, or 0.1 s for short sources (a last audio frame of padding).
        EXPECT_NEAR(duration, expected, std::max(expected * 0.05, 0.1)) << file;
        std::string errors
            = RunCommand("ffmpeg -nostdin -v error -xerror -i " + Quoted(file) + " -f null - 2>&1");
        if (preset == 19) {
            // FFmpeg's MPEG-PS reader gives two AC3 frames one time stamp where a frame starts
            // inside a pack (the ffmpeg CLI's own "-target pal-dvd" output reads back alike);
            // dvdauthor, which follows the disc's access-unit pointers, finds the times whole
            // (FaithfulDiscs). Every other complaint counts.
            errors = std::regex_replace(errors,
                std::regex("[^\n]*non monotonically increasing dts to muxer in stream 1:[^\n]*\n"),
                "");
        }
        EXPECT_EQ(errors, "") << file;
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, RealMedia, testing::ValuesIn(kSources),
    [](const testing::TestParamInfo<TSource> &param) {
        std::string name = param.param.Name;
        for (char &c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c))) {
                c = '_';
            }
        }
        return name;
    });

// The times (seconds) at which the flashes and the beeps of the flash-and-beep source start.
struct TMarks
{
    std::vector<double> Flashes;
    std::vector<double> Beeps;
};

TMarks MeasureMarks(const std::string &file)
{
    const std::string log = RunCommand("ffmpeg -nostdin -hide_banner -i " + Quoted(file)
        + " -vf blackdetect=d=0.01:pix_th=0.5 -af silencedetect=n=-30dB:d=0.1 -f null - 2>&1");
    TMarks marks;
    const std::regex black("black_end:([0-9.]+)");
    const std::regex silence("silence_end: ([0-9.]+)");
    for (auto i = std::sregex_iterator(log.begin(), log.end(), black); i != std::sregex_iterator();
         ++i) {
        marks.Flashes.push_back(std::stod((*i)[1]));
    }
    for (auto i = std::sregex_iterator(log.begin(), log.end(), silence);
         i != std::sregex_iterator(); ++i) {
        marks.Beeps.push_back(std::stod((*i)[1]));
    }
    return marks;
}

// A clip from the middle of a long GOP (key frames at 0 s and 10 s): 7 s to 12 s holds five
// flashes and five beeps, each a second apart, sound and picture as close as in the source.
TEST(RealMediaClip, LongGopClipKeepsSoundWithPictures)
{
    const std::string input = MediaPath("flashbeep.mp4");
    const TMarks source = MeasureMarks(input);
    ASSERT_GE(source.Flashes.size(), 3u);
    ASSERT_GE(source.Beeps.size(), 3u);
    const double sourceOffset = source.Flashes[0] - source.Beeps[0];
    for (const int preset : {300, 111, 19}) {
        SCOPED_TRACE("format " + std::to_string(preset));
        const std::string out = ScratchDir();
        int code = -1;
        const std::string text = Cli("-f " + std::to_string(preset)
                + " --clip 00:00:07-00:00:12 -o " + Quoted(out) + " " + Quoted(input),
            &code);
        ASSERT_EQ(code, 0) << text;
        const std::string file = fs::directory_iterator(out)->path().string();
        EXPECT_NEAR(Seconds(Probe(file, "format=duration")), 5.0, 0.25);
        const TMarks clip = MeasureMarks(file);
        ASSERT_GE(clip.Flashes.size(), 4u);
        // A beep starts where a silence ends: five in the clip, more if sound from before the
        // clip start was kept.
        ASSERT_GE(clip.Beeps.size(), 4u);
        ASSERT_LE(clip.Beeps.size(), 6u) << "sound before the clip start was kept";
        const double start = std::fmod(clip.Beeps[0], 1.0);
        EXPECT_NEAR(start, 0.5, 0.06) << "the first beep";
        EXPECT_NEAR(clip.Beeps[1] - clip.Beeps[0], 1.0, 0.01) << "beeps a second apart";
        const double offset = clip.Flashes[0] - clip.Beeps[0];
        EXPECT_NEAR(offset, sourceOffset, 0.045) << "sound and picture apart by a frame or more";
    }
}

} // namespace
} // namespace vm::test
