/*
 * Runs the command-line converter end to end and checks its exit status, its printed text or JSON
 * lines, and what ffprobe reports about the files it writes. The helpers at the top turn probe
 * output into fields, rates and folder listings. A parameterised suite then walks the preset
 * catalogue table, and single tests cover argument errors, names for repeated outputs, folder
 * trees, killed or damaged outputs, loudness, target sizes and the argument parser called
 * directly. Tests that write files take their folders from ScratchDir, and the shell tricks they
 * use only work while the program is still writing its temporary ".part" file.
 */
#include "CliRun.h"
#include "TestSupport.h"
#include "cli/CliArguments.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace vm::test {
namespace {

// Turns an ffprobe rate into a number: "2997/100" splits at the slash and gives 2997 / 100 =
// 29.97, while a plain "25" goes straight to stod. Text that is not a number makes stod throw,
// which fails the test that called it.
double RateOf(const std::string &fraction)
{
    const auto slash = fraction.find('/');
    return slash == std::string::npos
        ? std::stod(fraction)
        : std::stod(fraction.substr(0, slash)) / std::stod(fraction.substr(slash + 1));
}

// Shell lines that wait (20 s at most) until the private file an output `name` in `dir` is
// written under has grown past 100 kB, and leave its path in $part.
std::string WaitForPartFile(const std::string &dir, const std::string &name)
{
    // Builds a shell fragment, not a command that runs here. It looks for a hidden
    // ".<name>.*.part" file in dir and checks its size with stat every 0.1 s, 200 times, so it
    // waits 20 s at most. "|| echo 0" keeps the -gt test numeric if the file vanishes. The
    // fragment ends in "; " so the caller can append its next step. If the file never grows past
    // 100000 bytes the loop just ends, and the appended step still runs.
    return "for i in $(seq 200); do part=$(ls -d '" + dir + "'/." + name
        + ".*.part 2>/dev/null | head -n1); [ -n \"$part\" ] && [ \"$(stat -c %s \"$part\" "
          "2>/dev/null || echo 0)\" -gt 100000 ] && break; sleep 0.1; done; ";
}

// Splits text at commas and newlines, so ffprobe's one-value-per-line output and the table's comma
// lists compare alike. For example, "aac\n48000\n2\n" gives {"aac", "48000", "2"}. Empty pieces
// are dropped, so "" gives no fields and repeated separators collapse.
std::vector<std::string> Fields(const std::string &text)
{
    std::vector<std::string> fields;
    std::string field;
    // The trailing comma added here flushes the last field, which would otherwise stay in `field`
    // when the loop ends.
    for (char c : text + ",") {
        if (c == ',' || c == '\n') {
            if (!field.empty()) {
                fields.push_back(field);
            }
            field.clear();
        } else {
            field += c;
        }
    }
    return fields;
}

// What ffprobe finds in the output of one catalogue entry converted with its preselections
// from a 320x240, 25 fps clip with stereo 44.1 kHz sound.
struct TPresetCase
{
    // The catalogue number passed to -f. It also becomes the test's name, so the numbers in the
    // table must stay unique.
    int Format;
    // The file name expected in the output folder: the source's stem "clip" plus the preset's
    // extension, or another stem where the preset names its file itself.
    const char *Output;
    // Compared as the exact format_name string ffprobe prints, commas included.
    const char *Container;
    const char *Video; // codec,width,height,rate or "" for none
    // Compared field by field with no tolerance, unlike the video rate.
    const char *Audio; // codec,sample rate,channels
};

// Gives gtest something readable to print for a failing case: its catalogue number instead of the
// struct's raw bytes.
std::ostream &operator<<(std::ostream &out, const TPresetCase &c)
{
    return out << c.Format;
}

// clang-format off
const TPresetCase kPresets[] = {
    {1, "clip.avi", "avi", "mpeg4,320,240,25/1", "mp3,44100,2"},
    {2, "clip.avi", "avi", "mpeg4,320,240,25/1", "mp3,44100,2"},
    {3, "clip.avi", "avi", "mpeg4,320,240,25/1", "mp3,44100,2"},
    {4, "clip.mp4", "mov,mp4,m4a,3gp,3g2,mj2", "mpeg4,320,240,2997/100", "aac,24000,2"},
    {5, "clip.mp4", "mov,mp4,m4a,3gp,3g2,mj2", "mpeg4,720,480,2997/100", "aac,48000,2"},
    {6, "clip.mp4", "mov,mp4,m4a,3gp,3g2,mj2", "mpeg4,320,240,25/1", "aac,48000,2"},
    {7, "clip.mp4", "mov,mp4,m4a,3gp,3g2,mj2", "mpeg4,320,240,25/1", "aac,48000,2"},
    {8, "clip.mp4", "mov,mp4,m4a,3gp,3g2,mj2", "mpeg4,320,240,25/1", "aac,48000,2"},
    {9, "clip.mp4", "mov,mp4,m4a,3gp,3g2,mj2", "mpeg4,320,240,25/1", "aac,48000,2"},
    {10, "clip.mp4", "mov,mp4,m4a,3gp,3g2,mj2", "mpeg4,320,240,25/1", "mp3,44100,2"},
    {11, "clip.mp4", "mov,mp4,m4a,3gp,3g2,mj2", "h264,320,240,25/1", "mp3,48000,2"},
    {12, "clip.mp4", "mov,mp4,m4a,3gp,3g2,mj2", "mpeg4,320,240,25/1", "mp3,44100,2"},
    {13, "clip.swf", "swf", "flv1,320,240,25/1", "mp3,22050,2"},
    {14, "clip.flv", "flv", "flv1,320,240,25/1", "mp3,22050,2"},
    {15, "clip.rm", "rm", "rv10,320,240,25/1", "ac3,44100,2"},
    {16, "clip.mkv", "matroska,webm", "mpeg4,320,240,25/1", "mp3,22050,2"},
    {17, "clip.mov", "mov,mp4,m4a,3gp,3g2,mj2", "h264,320,240,25/1", "aac,22050,2"},
    {18, "clip.mpg", "mpeg", "mpeg1video,320,240,25/1", "mp2,44100,2"},
    {19, "clip_PAL.mpg", "mpeg", "mpeg2video,720,576,25/1", "ac3,48000,2"},
    {20, "clip_PAL.mpg", "mpeg", "mpeg2video,480,576,25/1", "mp2,44100,2"},
    {21, "clip_PAL.mpg", "mpeg", "mpeg1video,352,288,25/1", "mp2,44100,2"},
    {22, "clip.wmv", "asf", "wmv2,320,240,25/1", "wmav2,48000,2"},
    {23, "clip.asf", "asf", "msmpeg4v3,320,240,25/1", "wmav2,48000,2"},
    {24, "clip.avi", "avi", "mjpeg,320,240,25/1", "mp3,44100,2"},
    {100, "clip.avi", "avi", "mpeg4,320,240,25/1", "aac,44100,2"},
    {101, "clip.avi", "avi", "h264,320,240,25/1", "aac,48000,2"},
    {102, "clip.mp4", "mov,mp4,m4a,3gp,3g2,mj2", "mpeg4,704,480,25/1", "mp3,44100,2"},
    {103, "clip.avi", "avi", "mpeg4,320,240,25/1", "mp3,44100,2"},
    {104, "clip.mp4", "mov,mp4,m4a,3gp,3g2,mj2", "mpeg4,1024,768,25/1", "aac,44100,2"},
    {105, "clip.mp4", "mov,mp4,m4a,3gp,3g2,mj2", "mpeg4,1920,1080,2997/100", "mp3,44100,2"},
    {106, "clip.mov", "mov,mp4,m4a,3gp,3g2,mj2", "h264,320,240,25/1", "aac,22050,2"},
    {107, "clip.mkv", "matroska,webm", "mpeg4,320,240,25/1", "aac,22050,2"},
    {108, "clip.avi", "avi", "h264,320,240,25/1", "aac,44100,2"},
    {109, "clip.mp4", "mov,mp4,m4a,3gp,3g2,mj2", "mpeg4,320,240,25/1", "mp3,44100,2"},
    {110, "clip.avi", "avi", "mpeg4,1280,1024,30/1", "mp3,44100,2"},
    {111, "clip.mp4", "mov,mp4,m4a,3gp,3g2,mj2", "h264,1024,768,25/1", "aac,44100,2"},
    {112, "clip.mp4", "mov,mp4,m4a,3gp,3g2,mj2", "mpeg4,1024,768,25/1", "mp3,44100,2"},
    {113, "clip.mp4", "mov,mp4,m4a,3gp,3g2,mj2", "h264,1920,1080,30/1", "aac,44100,2"},
    {114, "clip.avi", "avi", "mpeg4,1920,1080,30000/1001", "aac,44100,2"},
    {115, "clip.avi", "avi", "mpeg4,4096,3112,30000/1001", "aac,44100,2"},
    {116, "clip.mp4", "mov,mp4,m4a,3gp,3g2,mj2", "mpeg4,320,240,25/1", "mp3,44100,2"},
    {117, "clip.mkv", "matroska,webm", "h264,1920,1080,25/1", "aac,22050,2"},
    {118, "clip.mp4", "mov,mp4,m4a,3gp,3g2,mj2", "mpeg4,1024,768,2997/100", "aac,44100,2"},
    {119, "clip.avi", "avi", "mpeg4,1280,1024,2997/100", "mp3,44100,2"},
    {200, "clip.mp3", "mp3", "", "mp3,48000,2"},
    {201, "clip.wma", "asf", "", "wmav2,48000,2"},
    {202, "clip.wav", "wav", "", "pcm_s16le,48000,2"},
    {203, "clip.m4a", "mov,mp4,m4a,3gp,3g2,mj2", "", "aac,48000,2"},
    {204, "clip.ac3", "ac3", "", "ac3,48000,2"},
    {205, "clip.ogg", "ogg", "", "vorbis,48000,2"},
    {206, "clip.mp2", "mp3", "", "mp2,44100,2"},
    {207, "clip.flac", "flac", "", "flac,48000,2"},
    {208, "clip.rm", "rm", "", "ac3,48000,2"},
    {209, "clip.amr", "amr", "", "amr_nb,8000,1"},
    {300, "clip.avi", "avi", "mpeg4,640,480,25/1", "mp3,44100,2"},
    {301, "clip.mpg", "mpeg", "mpeg1video,640,480,25/1", "mp2,44100,2"},
    {302, "clip.avi", "avi", "h264,640,480,25/1", "mp3,44100,2"},
    {303, "clip.avi", "avi", "mpeg4,640,480,25/1", "mp3,44100,2"},
    {304, "clip.avi", "avi", "mpeg4,640,480,25/1", "mp3,44100,2"},
    {305, "clip.avi", "avi", "mpeg4,640,480,25/1", "mp3,44100,2"},
    {306, "clip.mp4", "mov,mp4,m4a,3gp,3g2,mj2", "mpeg4,640,480,25/1", "mp3,44100,2"},
    {307, "clip.mp4", "mov,mp4,m4a,3gp,3g2,mj2", "mpeg4,320,240,25/1", "mp3,44100,2"},
    {308, "clip.mpg", "mpeg", "mpeg1video,320,240,25/1", "mp2,44100,2"},
    {309, "clip.mpg", "mpeg", "mpeg2video,320,240,30/1", "mp2,44100,2"},
    {310, "clip.avi", "avi", "msmpeg4v3,320,240,25/1", "mp3,44100,2"},
    {311, "clip.mov", "mov,mp4,m4a,3gp,3g2,mj2", "h264,320,240,25/1", "aac,22050,2"},
    {312, "clip.flv", "flv", "flv1,320,240,25/1", "mp3,22050,2"},
    {313, "clip.swf", "swf", "flv1,320,240,25/1", "mp3,22050,2"},
    {314, "clip.wmv", "asf", "wmv2,320,240,25/1", "wmav2,48000,2"},
    {315, "clip.asf", "asf", "msmpeg4v3,320,240,25/1", "wmav2,48000,2"},
    {316, "clip.mp3", "mp3", "", "mp3,48000,2"},
    {317, "clip.wma", "asf", "", "wmav2,48000,2"},
    {318, "clip.wav", "wav", "", "pcm_s16le,48000,2"},
};
// clang-format on

class Presets : public ::testing::TestWithParam<TPresetCase>
{
};

// Each entry converts the same clip.avi with nothing but -f, so whatever comes out reflects the
// preset's own preselections.
TEST_P(Presets, ConvertWithTheirPreselections)
{
    const TPresetCase &c = GetParam();
    const std::string dir = ScratchDir();
    int code = -1;
    const std::string output = Cli(
        "-f " + std::to_string(c.Format) + " -o '" + dir + "' '" + MediaPath("clip.avi") + "'",
        &code);
    // ASSERT ends this case here, since there is no file to probe after a failed run.
    ASSERT_EQ(code, 0) << output;
    const std::string file = dir + "/" + c.Output;
    ASSERT_TRUE(fs::exists(file)) << output;
    EXPECT_EQ(Probe(file, "format=format_name"), c.Container);
    // "v:0" selects the first video stream. An audio-only output prints nothing, which gives zero
    // fields, and that matches the empty Video string.
    const auto video = Fields(Probe(file, "stream=codec_name,width,height,r_frame_rate", "v:0"));
    const auto expected = Fields(c.Video);
    // Guards the indexing below. On a mismatch it prints the codec that was found, or nothing if
    // there was no video stream.
    ASSERT_EQ(video.size(), expected.size()) << Probe(file, "stream=codec_name", "v:0");
    if (!expected.empty()) {
        EXPECT_EQ(video[0], expected[0]);
        EXPECT_EQ(video[1], expected[1]);
        EXPECT_EQ(video[2], expected[2]);
        // Rates are compared as numbers within 0.05, so "2997/100" (29.97) and "30000/1001"
        // (29.970…) both pass where the strings differ.
        EXPECT_NEAR(RateOf(video[3]), RateOf(expected[3]), 0.05);
    }
    EXPECT_EQ(
        Fields(Probe(file, "stream=codec_name,sample_rate,channels", "a:0")), Fields(c.Audio));
}

// The name generator gives names such as Catalogue/Presets.ConvertWithTheirPreselections/209.
// gtest rejects duplicate parameter names, which is another reason the Format numbers must not
// repeat.
INSTANTIATE_TEST_SUITE_P(Catalogue, Presets, ::testing::ValuesIn(kPresets),
    [](const auto &param) { return std::to_string(param.param.Format); });

TEST(Cli, ArgumentErrorsExitWithTwo)
{
    // Each pair is arguments and a piece of the message they must print. The empty string tests
    // running with no input at all.
    const std::pair<std::string, std::string> cases[] = {
        {"", "no input file given"},
        {"--bogus x.avi", "unknown option --bogus"},
        {"-j 11 x.avi", "--parallel takes a number from 1 to 10"},
        {"-f 99 x.avi", "format 99 is not in the catalogue"},
        {"-f 209 --channels 立体声 x.avi", "--channels \"立体声\": format 209 offers 1) 单声道"},
        {"--clip 00:00:01-00:00:02 a.avi b.avi", "--clip converts one input file only"},
        {"--log-level loud x.avi", "--log-level \"loud\" is not a level"},
        {"--loudness -20 x.avi", "--loudness takes -23, -16 or -14, not \"-20\""},
        {"--target-size 0 x.avi", "--target-size takes a size in MB greater than 0, not \"0\""},
    };
    // EXPECT instead of ASSERT lets every case run and report, even after one fails.
    for (const auto &[arguments, message] : cases) {
        int code = -1;
        const std::string output = Cli(arguments, &code);
        // 2 marks an argument error, as opposed to 1 for a file that failed to convert.
        EXPECT_EQ(code, 2) << arguments;
        EXPECT_NE(output.find(message), std::string::npos) << arguments << "\n" << output;
    }
}

TEST(Cli, ListsReportsAndBadFiles)
{
    int code = -1;
    std::string output = Cli("--list-options 209", &code);
    EXPECT_EQ(code, 0);
    // The listings are matched with their exact indentation and newlines, so any change to the
    // layout of --list-options breaks these checks.
    EXPECT_NE(output.find("音频比特率： (--audio-bitrate)\n    1) 4.75\n"), std::string::npos)
        << output;
    EXPECT_NE(output.find("  * 5) 7.4\n"), std::string::npos);
    EXPECT_NE(output.find("声道设置： (--channels)\n  * 1) 单声道\n"), std::string::npos);
    output = Cli("--list-formats", &code);
    EXPECT_NE(output.find("  209  AMR（手机）音频格式  .amr"), std::string::npos);

    output = Cli("--info '" + MediaPath("sample.avi") + "'", &code);
    EXPECT_EQ(code, 0);
    // rfind with position 0 acts as a starts-with test: the info report must begin with the file
    // name line and then the format line.
    EXPECT_EQ(output.rfind("File Name: " + MediaPath("sample.avi") + "\nFormat Name: avi\n", 0), 0u)
        << output;

    const std::string dir = ScratchDir();
    // One missing input beside one real one. The run goes on past the failure, exits 1 because a
    // file failed, and counts both files in its summary.
    output
        = Cli("-o '" + dir + "' '" + dir + "/missing.avi' '" + MediaPath("tone.wav") + "'", &code);
    EXPECT_EQ(code, 1) << "one file failed";
    EXPECT_NE(output.find("missing.avi"), std::string::npos);
    EXPECT_NE(output.find("converted 1, failed 1"), std::string::npos) << output;
}

TEST(Cli, ParallelFilesAndNewNames)
{
    const std::string dir = ScratchDir();
    int code = -1;
    const std::string twice = "'" + MediaPath("clip.avi") + "' '" + MediaPath("clip.avi") + "'";
    // The same source twice with two jobs: the second job must not reuse the first job's output
    // name, so it gets the "(New_1)" suffix.
    std::string output = Cli("-f 200 -j 2 -o '" + dir + "' " + twice, &code);
    ASSERT_EQ(code, 0) << output;
    EXPECT_TRUE(fs::exists(dir + "/clip.mp3"));
    EXPECT_TRUE(fs::exists(dir + "/clip(New_1).mp3")) << "two rows never share an output";
    // With --overwrite a third run writes over clip.mp3 and makes no "(New_2)" file.
    output = Cli("-f 200 --overwrite -o '" + dir + "' '" + MediaPath("clip.avi") + "'", &code);
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(fs::exists(dir + "/clip(New_2).mp3"));
    // The clip takes seconds 0 to 1 of the source, and the rate option forces 10 frames per
    // second. The two checks below confirm each of these.
    output = Cli(
        "-f 300 --size 320*240 --rate 10.00 --volume 音量增加1倍 --clip 00:00:00-00:00:01 -o '"
            + dir + "' '" + MediaPath("sample.avi") + "'",
        &code);
    ASSERT_EQ(code, 0) << output;
    EXPECT_NEAR(std::stod(Probe(dir + "/sample.avi", "format=duration")), 1.0, 0.25)
        << "one second and the last frame or audio block";
    EXPECT_EQ(Probe(dir + "/sample.avi", "stream=r_frame_rate", "v:0"), "10/1");
}

TEST(Cli, OverwriteNeverLetsTwoFilesShareAnOutput)
{
    // Two sources of one name in different folders: the 3 s one and the 1 s one.
    const std::string dir = ScratchDir();
    fs::create_directories(dir + "/a");
    fs::create_directories(dir + "/b");
    fs::copy_file(MediaPath("sample.avi"), dir + "/a/x.avi");
    fs::copy_file(MediaPath("clip.avi"), dir + "/b/x.avi");
    fs::create_directories(dir + "/out");
    // A placeholder that is not audio at all. Finding a 3 s duration below proves the file was
    // replaced, not appended to or skipped.
    std::ofstream(dir + "/out/x.mp3") << "from an earlier run";
    int code = -1;
    const std::string output = Cli(
        "-f 200 --overwrite -j 2 -o '" + dir + "/out' '" + dir + "/a/x.avi' '" + dir + "/b/x.avi'",
        &code);
    ASSERT_EQ(code, 0) << output;
    EXPECT_NE(output.find("converted 2"), std::string::npos) << output;
    // The lengths tell the sources apart: 3 s means a/x.avi landed on x.mp3, and 1 s means b/x.avi
    // got the "(New_1)" name.
    EXPECT_NEAR(std::stod(Probe(dir + "/out/x.mp3", "format=duration")), 3.0, 0.2)
        << "the earlier run's file is overwritten by the first source";
    EXPECT_NEAR(std::stod(Probe(dir + "/out/x(New_1).mp3", "format=duration")), 1.0, 0.2)
        << "the second source has a file of its own";
}

// A batch larger than the open-file limit allows at once (64 here, hard and soft): every file
// is converted, since only the tasks about to run hold their files open.
TEST(Cli, LargeBatchWithinTheOpenFileLimit)
{
    const std::string dir = ScratchDir();
    const std::string source = dir + "/tiny.mkv";
    // A 0.3 s, 64x48 source keeps the 48 conversions quick.
    RunCommand(
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x48:rate=10 -f lavfi -i sine "
        "-t 0.3 -c:v mpeg4 -c:a mp2 '"
        + source + "'");
    std::string files;
    // 48 inputs plus 48 outputs is 96 files, more than the limit of 64 would allow if all of them
    // were open at once.
    for (int i = 0; i < 48; ++i) {
        const std::string copy = dir + "/t" + std::to_string(i) + ".mkv";
        fs::copy_file(source, copy);
        files += " '" + copy + "'";
    }
    fs::create_directories(dir + "/out");
    int code = -1;
    // ulimit runs in the same shell as the program, so only this run gets the lower limit.
    const std::string output = RunCommand("ulimit -n 64 && " + std::string(VIDMARN_CLI)
            + " -f 300 -j 2 -o '" + dir + "/out'" + files + " 2>&1",
        &code);
    EXPECT_EQ(code, 0) << output;
    EXPECT_NE(output.find("converted 48, failed 0"), std::string::npos) << output;
    int outputs = 0;
    for (const auto &entry : fs::directory_iterator(dir + "/out")) {
        // Only .avi entries are counted, so any leftover temporary file would not make up for a
        // missing output.
        outputs += entry.path().extension() == ".avi" ? 1 : 0;
    }
    EXPECT_EQ(outputs, 48);
}

// A folder gives its media files, subfolders included; other files in it are left alone, and
// a folder without media is named on the error stream.
TEST(Cli, FoldersGiveTheirMediaFiles)
{
    const std::string dir = ScratchDir();
    fs::create_directories(dir + "/in/sub");
    fs::create_directories(dir + "/empty");
    fs::copy_file(MediaPath("clip.avi"), dir + "/in/a.avi");
    // The upper-case ".WAV" extension must still be picked up as a media file.
    fs::copy_file(MediaPath("tone.wav"), dir + "/in/sub/b.WAV");
    std::ofstream(dir + "/in/readme.txt") << "notes";
    int code = -1;
    // Two folders are given as inputs: "in" holds two media files and a text file, and "empty" has
    // nothing.
    const std::string output
        = Cli("-f 200 -o '" + dir + "/out' '" + dir + "/in' '" + dir + "/empty'", &code);
    // A folder without media is only reported: the exit status stays 0 while no file fails.
    EXPECT_EQ(code, 0) << output;
    EXPECT_NE(output.find("converted 2, failed 0"), std::string::npos) << output;
    EXPECT_NE(
        output.find(dir + "/empty: no audio or video files in this folder"), std::string::npos)
        << output;
    EXPECT_TRUE(fs::exists(dir + "/out/a.mp3"));
    EXPECT_TRUE(fs::exists(dir + "/out/sub/b.mp3")) << "the folder's subfolder is kept";
}

// Every file below `dir`, by its path relative to it.
std::set<std::string> FilesBelow(const std::string &dir)
{
    // Paths are kept relative to dir, and folders get a trailing "/", so the set tells an empty
    // folder from a file and can be compared to a literal set.
    std::set<std::string> files;
    for (const auto &entry : fs::recursive_directory_iterator(dir)) {
        files.insert(fs::relative(entry.path(), dir).string() + (entry.is_directory() ? "/" : ""));
    }
    return files;
}

// A folder tree of three levels with names repeated across its subfolders, each source of its
// own length (ffprobe tells which output came from which): outputs land in the same
// subfolders of the output folder, and a second run numbers "(New_1)" within each subfolder;
// with --flat they lie side by side, told apart by "(New_n)". A file refused at its add
// leaves no folder behind.
TEST(Cli, FolderTreesAreKeptUnlessFlat)
{
    const std::string dir = ScratchDir();
    // The lengths are 0.5 s apart, more than twice the 0.2 s tolerance used below, so each
    // output's duration names its source.
    const std::pair<const char *, double> sources[]
        = {{"a/b/x.m4a", 0.5}, {"a/y.m4a", 1.0}, {"c/x.m4a", 1.5}, {"x.m4a", 2.0}};
    for (const auto &[name, seconds] : sources) {
        const std::string file = dir + "/in/" + name;
        fs::create_directories(fs::path(file).parent_path());
        RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i sine=d=" + std::to_string(seconds)
            + " -c:a aac '" + file + "'");
    }
    fs::create_directories(dir + "/in/d");
    // A fake .m4a that fails every run. This is why each case below expects exit 1 and "failed 1",
    // and the final listing checks that it leaves no "d/" folder.
    std::ofstream(dir + "/in/d/notes.m4a") << "not a sound";
    struct TCase
    {
        const char *Arguments;
        const char *Folder; // below dir
        std::vector<std::pair<std::string, double>> Made; // outputs and their lengths
    };
    // The cases run in order and share state: the second run writes into the same "tree" folder,
    // so every name there gains "(New_1)". The flat run writes three x.m4a sources into one
    // folder, and the expected lengths fix which source gets which number.
    const TCase cases[] = {
        {"", "tree", {{"a/b/x.mp3", 0.5}, {"a/y.mp3", 1.0}, {"c/x.mp3", 1.5}, {"x.mp3", 2.0}}},
        {"", "tree",
            {{"a/b/x(New_1).mp3", 0.5}, {"a/y(New_1).mp3", 1.0}, {"c/x(New_1).mp3", 1.5},
                {"x(New_1).mp3", 2.0}}},
        {"--flat", "flat",
            {{"x.mp3", 0.5}, {"y.mp3", 1.0}, {"x(New_1).mp3", 1.5}, {"x(New_2).mp3", 2.0}}},
    };
    for (const TCase &c : cases) {
        int code = -1;
        const std::string output = Cli("-f 200 " + std::string(c.Arguments) + " -o '" + dir + "/"
                + c.Folder + "' '" + dir + "/in'",
            &code);
        // Adds the arguments and the whole program output to every failure message in this
        // iteration.
        SCOPED_TRACE(c.Arguments + std::string(" ") + output);
        EXPECT_EQ(code, 1) << "notes.m4a is no sound";
        EXPECT_NE(output.find("converted 4, failed 1"), std::string::npos);
        for (const auto &[name, seconds] : c.Made) {
            const std::string made = dir + "/" + c.Folder + "/" + name;
            ASSERT_TRUE(fs::exists(made)) << name;
            EXPECT_NEAR(std::stod(Probe(made, "format=duration")), seconds, 0.2) << name;
        }
    }
    // The exact set also shows that no temporary files or extra folders are left behind.
    EXPECT_EQ(FilesBelow(dir + "/tree"),
        (std::set<std::string> {"a/", "a/b/", "a/b/x.mp3", "a/b/x(New_1).mp3", "a/y.mp3",
            "a/y(New_1).mp3", "c/", "c/x.mp3", "c/x(New_1).mp3", "x.mp3", "x(New_1).mp3"}));
    EXPECT_EQ(FilesBelow(dir + "/flat"),
        (std::set<std::string> {"x.mp3", "x(New_1).mp3", "x(New_2).mp3", "y.mp3"}));
}

// A conversion killed outright leaves nothing under the final name, only its private
// temporary file, which the next run of the same output removes.
TEST(Cli, AKilledConversionLeavesNoFinalFile)
{
    const std::string dir = ScratchDir();
    const std::string out = dir + "/slow.avi";
    int code = -1;
    // The shell waits for the temporary file to grow (20 s at most), then kills the program.
    RunCommand(std::string(VIDMARN_CLI) + " -f 300 -o '" + dir + "' '" + MediaPath("slow.avi")
            + "' >/dev/null 2>&1 & pid=$!; " + WaitForPartFile(dir, "slow.avi")
            + "kill -KILL $pid; wait $pid",
        &code);
    // Exactly one temporary file survives the kill, and no final file was made from it.
    ASSERT_EQ(PartFilesOf(out).size(), 1u) << "killed while writing";
    EXPECT_FALSE(fs::exists(out));

    const std::string output
        = Cli("-f 300 -o '" + dir + "' '" + MediaPath("slow.avi") + "'", &code);
    EXPECT_EQ(code, 0) << output;
    EXPECT_TRUE(PartFilesOf(out).empty());
    // 40 s is the whole source, so the second run produced a complete file and did not build on
    // the leftover.
    EXPECT_NEAR(std::stod(Probe(out, "format=duration")), 40.0, 0.5);
}

// An output damaged while it is written is found when the file ends: the file counts as
// failed, the program exits with 1 and nothing is left under either name.
TEST(Cli, AnOutputCutShortCountsAsFailed)
{
    const std::string dir = ScratchDir();
    const std::string out = dir + "/slow.avi";
    int code = -1;
    // Only stdout is kept, so the output holds just the JSON lines. `: > "$part"` empties the
    // temporary file while the encoder is still writing it, which damages the output partway
    // through.
    const std::string output = RunCommand(std::string(VIDMARN_CLI) + " -f 300 --json -o '" + dir
            + "' '" + MediaPath("slow.avi") + "' 2>/dev/null & pid=$!; "
            + WaitForPartFile(dir, "slow.avi") + ": > \"$part\"; wait $pid",
        &code);
    EXPECT_EQ(code, 1) << output;
    // The error names the final path and begins with "the written file ", so the damage is
    // reported against the output the user asked for.
    EXPECT_NE(output.find("\"status\":\"failed\",\"error\":\"" + out + ": the written file "),
        std::string::npos)
        << output;
    EXPECT_NE(output.find("{\"converted\":0,\"failed\":1,"), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(out));
    // Neither the final name nor the temporary file remains after the failure.
    EXPECT_TRUE(PartFilesOf(out).empty());
}

// --retry-failed puts a file found below a folder into its subfolder again: the JSON line of
// its failure names the subfolder.
TEST(Cli, RetryFailedKeepsTheSubfolder)
{
    const std::string dir = ScratchDir();
    fs::create_directories(dir + "/in/子/d");
    // A text file with a sound's extension, in a subfolder with a non-ASCII name, so the first run
    // fails on it.
    std::ofstream(dir + "/in/子/d/notes.wav") << "not yet a sound";
    int code = -1;
    RunCommand(std::string(VIDMARN_CLI) + " -f 200 --json -o '" + dir + "/out' '" + dir + "/in' > '"
            + dir + "/first.jsonl' 2>/dev/null",
        &code);
    EXPECT_EQ(code, 1);
    // The failure line records the subfolder relative to the given folder, non-ASCII name
    // included.
    EXPECT_NE(RunCommand("cat '" + dir + "/first.jsonl'").find("\"subfolder\":\"子/d\""),
        std::string::npos);
    EXPECT_TRUE(fs::is_empty(dir + "/out")) << "a refused file makes no folder";
    // The fake is replaced by a real sound, so the retry can succeed.
    CopyFile(MediaPath("tone.wav"), dir + "/in/子/d/notes.wav");
    const std::string output
        = Cli("-f 200 -o '" + dir + "/out' --retry-failed '" + dir + "/first.jsonl'", &code);
    EXPECT_EQ(code, 0) << output;
    EXPECT_TRUE(fs::exists(dir + "/out/子/d/notes.mp3")) << output;
}

// An output in a subfolder that fails leaves no empty subfolder behind.
TEST(Cli, AFailedOutputLeavesNoEmptySubfolder)
{
    const std::string dir = ScratchDir();
    fs::create_directories(dir + "/in/sub");
    CopyFile(MediaPath("slow.avi"), dir + "/in/sub/slow.avi");
    int code = -1;
    // The wait watches out/sub, where the folder input puts its subfolder's output, and then
    // empties the temporary file there, as in the test above.
    const std::string output = RunCommand(std::string(VIDMARN_CLI) + " -f 300 -o '" + dir
            + "/out' '" + dir + "/in' 2>&1 & pid=$!; "
            + WaitForPartFile(dir + "/out/sub", "slow.avi") + ": > \"$part\"; wait $pid",
        &code);
    EXPECT_EQ(code, 1) << output;
    EXPECT_NE(output.find("converted 0, failed 1"), std::string::npos) << output;
    // An empty "out" means the "sub" folder made for the output was removed too, not just the
    // file.
    EXPECT_TRUE(fs::is_empty(dir + "/out")) << output;
}

// --loudness: an audio-only and a video preset normalised in two passes; the first pass shows
// as its own progress lines. Measured independently with the ffmpeg CLI.
TEST(Cli, LoudnessNormalisesInTwoPasses)
{
    const std::string dir = ScratchDir();
    const std::pair<int, std::string> cases[] = {{200, "/quiet.mp3"}, {300, "/loud.avi"}};
    for (const auto &[format, output] : cases) {
        // The source name comes from the output name: in "/quiet.mp3" the '.' is at index 6, so
        // substr(1, 5) gives "quiet" and the source is quiet.flac. "/loud.avi" gives "loud" the
        // same way.
        const std::string source = MediaPath(output.substr(1, output.find('.') - 1) + ".flac");
        int code = -1;
        const std::string lines = Cli("-f " + std::to_string(format) + " --loudness -16 --json -o '"
                + dir + "' '" + source + "'",
            &code);
        ASSERT_EQ(code, 0) << lines;
        // A line with "measuring" for this source shows that the first pass was reported
        // separately.
        EXPECT_NE(lines.find("{\"source\":" + std::string("\"") + source + "\",\"measuring\":"),
            std::string::npos)
            << lines;
        // The result is measured outside the program under test, so a wrong reading inside the
        // program cannot pass itself.
        const TLoudnessReading measured = MeasureLoudness(dir + output);
        EXPECT_NEAR(measured.Integrated, -16, 1.0) << output << "\n" << measured.Report;
        // Lossy sound keeps the true-peak limit: it was normalised with headroom.
        EXPECT_LE(measured.Peak, -1.0) << output << "\n" << measured.Report;
    }
}

// --target-size: the video bit rate set from the size, the length and the sound; H.264, in two
// passes, lands within 5 %, the single-pass MPEG-4 encoders within 10 %. A size too small for the
// preset's lowest listed rate is refused with the smallest size that works.
TEST(Cli, TargetSizesLand)
{
    struct TSizeCase
    {
        int Format;
        double Megabytes;
        double Tolerance;
    };
    // Each case gives a format, a size in MB and a tolerance as a fraction. For example, {300, 2,
    // 0.10} accepts 1.8 to 2.2 million bytes, counting 1e6 bytes per MB.
    const TSizeCase cases[] = {{300, 2, 0.10}, {300, 4, 0.10}, {111, 1, 0.05}, {111, 2, 0.05},
        {16, 2, 0.10}, {16, 4, 0.10}};
    const std::string source = MediaPath("busy.mp4");
    for (const TSizeCase &c : cases) {
        // The run's working folder beside the output folder: an encoder's statistics must not
        // land there. The picture fills the frame (the 4:3 mode): kept in shape, a 16:9 source
        // leaves a quarter of a 320x240 frame to bars, and MPEG-4 at its finest quantiser
        // cannot spend 4 MB on the rest.
        const std::string dir = ScratchDir() + "/out", workingDir = dir + "-cwd";
        fs::create_directories(dir);
        fs::create_directories(workingDir);
        int code = -1;
        const std::string output = RunCommand("cd '" + workingDir + "' && " + VIDMARN_CLI + " -f "
                + std::to_string(c.Format) + " --aspect 1 --target-size "
                + std::to_string(c.Megabytes) + " -o '" + dir + "' '" + source + "' 2>&1",
            &code);
        ASSERT_EQ(code, 0) << output;
        EXPECT_TRUE(fs::is_empty(workingDir)) << "statistics written into the working folder";
        std::uintmax_t size = 0;
        int files = 0;
        for (const auto &entry : fs::directory_iterator(dir)) {
            // Entries that are not regular files add no size but are still counted, so any stray
            // folder fails the single-entry check.
            size += entry.is_regular_file() ? entry.file_size() : 0;
            ++files;
        }
        // Exactly one entry means the output alone is left, with no first-pass files beside it.
        EXPECT_EQ(files, 1) << "no statistics of a first pass are left";
        EXPECT_NEAR(static_cast<double>(size), c.Megabytes * 1e6, c.Megabytes * 1e6 * c.Tolerance)
            << c.Format << " at " << c.Megabytes << " MB";
    }
    int code = -1;
    // 0.2 MB passes the argument check, which only needs a size greater than 0, so the refusal
    // comes per file with exit 1, not exit 2. The message names 0.4 MB as the smallest size that
    // works.
    const std::string refused
        = Cli("-f 16 --target-size 0.2 -o '" + ScratchDir() + "' '" + source + "'", &code);
    EXPECT_EQ(code, 1);
    EXPECT_NE(
        refused.find(source + ": 目标文件大小太小，这段视频至少需要 0.4 MB！"), std::string::npos)
        << refused;
}

// --json: one line per file as it ends (a refused file at once) and one for the batch.
TEST(Cli, JsonLinesForEveryFileAndTheBatch)
{
    const std::string dir = ScratchDir();
    // Quotes in the file name test JSON escaping: the line below expects them as \".
    std::ofstream(dir + "/bad \"name\".avi") << "not a video";
    int code = -1;
    const std::string output = RunCommand(std::string(VIDMARN_CLI) + " -f 200 --json -o '" + dir
            + "' '" + MediaPath("clip.avi") + "' '" + dir + "/bad \"name\".avi' 2>/dev/null",
        &code);
    EXPECT_EQ(code, 1);
    // A refused file has an empty output and a failed status, and its line appears even though no
    // conversion ran.
    EXPECT_NE(output.find("{\"source\":\"" + dir
                  + "/bad \\\"name\\\".avi\",\"output\":\"\","
                    "\"status\":\"failed\",\"error\":\"无法识别的音频或视频文件！"),
        std::string::npos)
        << output;
    // The line is matched up to "seconds":. The value after it is read separately because it
    // changes from run to run.
    const std::string converted = "{\"source\":\"" + MediaPath("clip.avi") + "\",\"output\":\""
        + dir + "/clip.mp3\",\"status\":\"converted\",\"error\":\"\",\"seconds\":";
    const std::size_t at = output.find(converted);
    ASSERT_NE(at, std::string::npos) << output;
    // stod reads the number and stops at the first character that is not part of it, so whatever
    // follows in the line is ignored.
    EXPECT_GT(std::stod(output.substr(at + converted.size())), 0.0) << "the run's own length";
    EXPECT_NE(output.find("{\"converted\":1,\"failed\":1,"), std::string::npos) << output;
    EXPECT_EQ(output.find("完成"), std::string::npos) << "no text lines";
    // Every line one object: progress steps of the batch's files, one end per file, the
    // batch's end last.
    std::istringstream lines(output);
    int ends = 0, steps = 0;
    std::string line, last;
    while (std::getline(lines, line)) {
        // ASSERT stops at the first line that is not a single JSON object, which also rules out
        // empty lines.
        ASSERT_TRUE(line.size() > 2 && line.front() == '{' && line.back() == '}') << line;
        // Only per-file end lines carry "status", so this counts the files that finished.
        ends += line.find("\"status\":") != std::string::npos ? 1 : 0;
        if (line.find("\"progress\":") != std::string::npos) {
            ++steps;
            // Each progress line reports the whole batch's file count, here 2, even while it
            // describes one file.
            EXPECT_NE(line.find("\"batch_files\":2,"), std::string::npos) << line;
        }
        last = line;
    }
    EXPECT_EQ(ends, 2);
    EXPECT_GE(steps, 1);
    // The batch summary must be the very last line, after every per-file line.
    EXPECT_EQ(last.rfind("{\"converted\":", 0), 0u) << last;
}

TEST(CliArguments, Parsing)
{
    const char *argv[] = {"vidmarn-cli", "-f", "19", "--video-codec", "2", "--hflip", "--parallel",
        "3", "a.avi", "b.avi"};
    // argc 10 is the number of entries in argv. The cast is needed because ParseArguments takes
    // char **.
    const cli::TArguments arguments = cli::ParseArguments(10, const_cast<char **>(argv));
    EXPECT_EQ(arguments.Format, 19);
    // Options like --video-codec are kept in Picks under their name without dashes, with the value
    // as the text given.
    EXPECT_EQ(arguments.Picks.at("video-codec"), "2");
    EXPECT_TRUE(arguments.HFlip);
    EXPECT_EQ(arguments.Parallel, 3);
    EXPECT_EQ(arguments.Files, (std::vector<std::string> {"a.avi", "b.avi"}));
    // Flat is off unless --flat is given, and the call below shows that one flag is enough to set
    // it.
    EXPECT_FALSE(arguments.Flat);
    const char *flat[] = {"vidmarn-cli", "--flat", "in"};
    EXPECT_TRUE(cli::ParseArguments(3, const_cast<char **>(flat)).Flat);
}

} // namespace
} // namespace vm::test
