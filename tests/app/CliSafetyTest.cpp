// What vidmarn-cli does to the files around it: no source is ever written over, inputs are read
// once, a stop or a signal leaves no half file under a finished name, names at the length
// limit convert, the JSON lines stay JSON and the messages say what happened.
#include "CliRun.h"
#include "TestSupport.h"
#include "catalogue/AddFlow.h"
#include "cli/ProgressView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace fs = std::filesystem;

namespace vm::test {
namespace {

std::string Bytes(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Every file of a folder that a run may leave behind by mistake: private temporary files and
// first-pass statistics.
std::vector<std::string> Leftovers(const std::string &dir)
{
    std::vector<std::string> found;
    for (const auto &entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name[0] == '.' || name.find(".part") != std::string::npos
            || name.find(".log") != std::string::npos) {
            found.push_back(name);
        }
    }
    return found;
}

double Seconds(const std::string &file)
{
    const std::string text = Probe(file, "format=duration");
    return text.empty() ? -1 : std::stod(text);
}

// A full decode that stops at the first error: true when the file is whole.
bool DecodesCleanly(const std::string &file)
{
    int code = -1;
    RunCommand("ffmpeg -nostdin -v error -xerror -i '" + file + "' -f null - 2>&1", &code);
    return code == 0;
}

// Makes a 5 s MPEG-TS (MPEG-2 and MP2) once per scratch folder.
std::string MakeTs(const std::string &dir, double seconds = 5)
{
    const std::string path = dir + "/a.ts";
    RunCommand("ffmpeg -nostdin -v error -f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i sine "
               "-t "
        + std::to_string(seconds) + " -c:v mpeg2video -c:a mp2 -f mpegts '" + path + "'");
    return path;
}

// Sources named in one batch, with and without overwrite: an output that is a source of the
// batch (itself, a later file, or the same file through a linked folder) is refused and the
// source stays byte for byte; without overwrite the "(New_n)" names step around them.
TEST(CliSafety, AnOutputIsNeverASource)
{
    struct TCase
    {
        const char *Arguments; // D: the scratch folder
        int Code;
        int Refused; // files refused as writing over a source
        std::vector<const char *> Made; // outputs in D
    };
    const TCase cases[] = {
        {"--overwrite -o D D/v.avi", 1, 1, {}},
        {"--overwrite -o D/alias D/v.avi", 1, 1, {}},
        {"--overwrite -o D D/x.mp4 D/x.avi", 1, 2, {}},
        {"-o D D/x.mp4 D/x.avi", 0, 0, {"x(New_1).avi", "x(New_2).avi"}},
        // A folder converted into itself: each output beside its source, in its subfolder.
        {"--overwrite -o D/tree D/tree", 1, 1, {}},
        {"-o D/tree D/tree", 0, 0, {"tree/sub/w(New_1).avi"}},
    };
    for (const TCase &c : cases) {
        const std::string dir = ScratchDir();
        CopyFile(MediaPath("clip.avi"), dir + "/v.avi");
        CopyFile(MediaPath("sample.avi"), dir + "/x.avi");
        CopyFile(MediaPath("tagged.mp4"), dir + "/x.mp4");
        fs::create_directory_symlink(dir, dir + "/alias");
        fs::create_directories(dir + "/tree/sub");
        CopyFile(MediaPath("clip.avi"), dir + "/tree/sub/w.avi");
        const std::string before
            = Bytes(dir + "/v.avi") + Bytes(dir + "/x.avi") + Bytes(dir + "/tree/sub/w.avi");
        std::string arguments = "-f 300 " + std::string(c.Arguments);
        for (std::size_t at; (at = arguments.find('D')) != std::string::npos;) {
            arguments.replace(at, 1, "'" + dir + "'");
        }
        int code = -1;
        const std::string output = Cli(arguments, &code);
        SCOPED_TRACE(c.Arguments + std::string("\n") + output);
        EXPECT_EQ(code, c.Code);
        EXPECT_EQ(
            Bytes(dir + "/v.avi") + Bytes(dir + "/x.avi") + Bytes(dir + "/tree/sub/w.avi"), before);
        std::size_t refused = 0;
        for (std::size_t at = 0; (at = output.find(kSourceIsOutputText, at)) != std::string::npos;
             ++at) {
            ++refused;
        }
        EXPECT_EQ(refused, static_cast<std::size_t>(c.Refused));
        for (const char *made : c.Made) {
            EXPECT_TRUE(DecodesCleanly(dir + "/" + made)) << made;
        }
        EXPECT_TRUE(Leftovers(dir).empty());
    }
}

// A pipe and a FIFO are probed and converted through the one opening: the whole source
// arrives. A FIFO nobody writes to blocks the opening, and an interrupt still ends the program
// within a few seconds.
TEST(CliSafety, APipeOrFifoIsReadOnce)
{
    const std::string dir = ScratchDir();
    const std::string ts = MakeTs(dir);
    fs::create_directory(dir + "/out");
    int code = -1;
    std::string output = RunCommand(
        "cat '" + ts + "' | " + VIDMARN_CLI + " -f 300 -o '" + dir + "/out' /dev/stdin 2>&1",
        &code);
    EXPECT_EQ(code, 0) << output;
    EXPECT_NEAR(Seconds(dir + "/out/stdin.avi"), 5.0, 0.2) << output;

    RunCommand("mkfifo '" + dir + "/f'");
    output = RunCommand("(cat '" + ts + "' > '" + dir + "/f' &); " + VIDMARN_CLI + " -f 300 -o '"
            + dir + "/out' '" + dir + "/f' 2>&1",
        &code);
    EXPECT_EQ(code, 0) << output;
    EXPECT_NEAR(Seconds(dir + "/out/f.avi"), 5.0, 0.2) << output;

    // No writer: the program waits in the opening; SIGINT ends it (the shell's timeout would
    // kill it after 30 s with 137).
    output = RunCommand("timeout -s KILL 30 sh -c '" + std::string(VIDMARN_CLI) + " -f 300 -o "
            + dir + "/out " + dir + "/f & pid=$!; for i in $(seq 100); do "
            + "grep -q wait_for_partner /proc/$pid/wchan 2>/dev/null && break; sleep 0.1; done; "
            + "kill -INT $pid; wait $pid' 2>&1",
        &code);
    EXPECT_EQ(code, 130) << output;
    EXPECT_TRUE(Leftovers(dir + "/out").empty());
}

// Every way a batch is cut short ends it cleanly: no temporary file or statistics left,
// nothing under the final name, what was written kept under the stopped name, and the JSON
// summary line while the output is still open. The next run replaces the stopped file.
TEST(CliSafety, SignalsEndTheBatchCleanly)
{
    struct TCase
    {
        const char *Name;
        const char *Format; // the format and its options
        const char *Output;
        const char *Signal; // sent once the output is being written; "" for a closed pipe
        bool Summary; // the JSON summary line reaches the output
    };
    const TCase cases[] = {
        {"SIGINT", "-f 300", "slow.avi", "INT", true},
        {"SIGTERM", "-f 300", "slow.avi", "TERM", true},
        {"SIGHUP", "-f 300", "slow.avi", "HUP", true},
        {"SIGHUP in the first pass", "-f 111 --target-size 4", "slow.mp4", "HUP", true},
        {"closed output pipe", "-f 300", "slow.avi", "", false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string dir = ScratchDir();
        const std::string run = std::string(VIDMARN_CLI) + " " + c.Format + " --json -o '" + dir
            + "' '" + MediaPath("slow.avi") + "'";
        int code = -1;
        std::string output;
        if (*c.Signal) {
            // Waits (20 s at most) for the run to write, then signals it.
            output = RunCommand(run + " 2>/dev/null & pid=$!; for i in $(seq 200); do " + "ls -a '"
                    + dir + "' | grep -q -e '\\.part$' -e '\\.pass' && break; "
                    + "sleep 0.1; done; kill -" + c.Signal + " $pid; wait $pid",
                &code);
        } else {
            output = RunCommand(
                "{ " + run + " 2>/dev/null; echo $? > '" + dir + "/code'; } | head -n 1", &code);
            code = std::stoi(Bytes(dir + "/code"));
        }
        EXPECT_EQ(code, 1) << output;
        EXPECT_EQ(output.find("\"converted\":0,\"failed\":1") != std::string::npos, c.Summary)
            << output;
        EXPECT_TRUE(Leftovers(dir).empty()) << Leftovers(dir).front();
        EXPECT_FALSE(fs::exists(dir + "/" + c.Output));
    }
    // The stopped file of the last case is playable, and a full run replaces it.
    const std::string dir = ScratchDir();
    int code = -1;
    RunCommand(std::string(VIDMARN_CLI) + " -f 300 --json -o '" + dir + "' '"
            + MediaPath("slow.avi") + "' | head -n 1",
        &code);
    ASSERT_TRUE(fs::exists(dir + "/slow.stopped.avi"));
    EXPECT_GT(Seconds(dir + "/slow.stopped.avi"), 0);
    const std::string output
        = Cli("-f 300 -o '" + dir + "' '" + MediaPath("slow.avi") + "'", &code);
    EXPECT_EQ(code, 0) << output;
    EXPECT_NEAR(Seconds(dir + "/slow.avi"), 40.0, 0.5);
    EXPECT_FALSE(fs::exists(dir + "/slow.stopped.avi"));
}

// Two programs converting files of the same name into one folder at once: each writes a file
// of its own, and each output is whole.
TEST(CliSafety, TwoRunsIntoOneFolderEachWriteAWholeFile)
{
    const std::string dir = ScratchDir();
    fs::create_directories(dir + "/one");
    fs::create_directories(dir + "/two");
    fs::create_directories(dir + "/out");
    CopyFile(MediaPath("sample.avi"), dir + "/one/v.avi"); // 3 s
    CopyFile(MediaPath("clip.avi"), dir + "/two/v.avi"); // 1 s
    int code = -1;
    const std::string output = RunCommand("for s in one two; do " + std::string(VIDMARN_CLI)
            + " -f 300 -o '" + dir + "/out' '" + dir + "'/$s/v.avi > '" + dir
            + "'/$s.log 2>&1 & done; wait %1 && wait %2",
        &code);
    EXPECT_EQ(code, 0) << output << Bytes(dir + "/one.log") << Bytes(dir + "/two.log");
    std::vector<double> lengths;
    for (const char *name : {"v.avi", "v(New_1).avi"}) {
        const std::string file = dir + "/out/" + name;
        EXPECT_TRUE(DecodesCleanly(file)) << name;
        lengths.push_back(Seconds(file));
    }
    std::sort(lengths.begin(), lengths.end());
    EXPECT_NEAR(lengths[0], 1.0, 0.1);
    EXPECT_NEAR(lengths[1], 3.0, 0.1);
    EXPECT_TRUE(Leftovers(dir + "/out").empty());
}

// File names of 250 bytes convert, in one pass and in two (whose statistics are named apart
// from the output).
TEST(CliSafety, NamesAtTheLengthLimitConvert)
{
    const std::string dir = ScratchDir();
    std::string stem;
    for (int i = 0; i < 82; ++i) {
        stem += "长"; // 3 bytes each: 246 bytes, 250 with ".avi"
    }
    CopyFile(MediaPath("sample.avi"), dir + "/" + stem + ".avi");
    fs::create_directory(dir + "/out");
    for (const char *format : {"-f 300", "-f 111 --target-size 0.5"}) {
        int code = -1;
        const std::string output = Cli(
            std::string(format) + " -o '" + dir + "/out' '" + dir + "/" + stem + ".avi'", &code);
        EXPECT_EQ(code, 0) << format << "\n" << output;
    }
    EXPECT_TRUE(DecodesCleanly(dir + "/out/" + stem + ".avi"));
    EXPECT_TRUE(DecodesCleanly(dir + "/out/" + stem + ".mp4"));
    EXPECT_TRUE(Leftovers(dir + "/out").empty());
}

// A file name that is not UTF-8 keeps the JSON lines valid UTF-8: its bytes are escaped as
// lone surrogates and given again in base64.
TEST(CliSafety, JsonStaysJsonForAnyName)
{
    const std::string dir = ScratchDir();
    const std::string source = dir + "/a\xff\xfe.wav";
    CopyFile(MediaPath("tone.wav"), source);
    int code = -1;
    const std::string output = RunCommand(
        std::string(VIDMARN_CLI) + " -f 200 --json -o '" + dir + "' '" + source + "' 2>/dev/null",
        &code);
    EXPECT_EQ(code, 0) << output;
    EXPECT_TRUE(cli::ValidUtf8(output));
    EXPECT_NE(output.find("/a\\udcff\\udcfe.wav\""), std::string::npos) << output;
    const std::string base64 = RunCommand("printf '%s' '" + source + "' | base64 -w0");
    EXPECT_NE(output.find("\"source_bytes\":\"" + base64 + "\""), std::string::npos) << output;
    EXPECT_TRUE(fs::exists(dir + "/a\xff\xfe.mp3"));
    // A cut character (é's lead byte alone) before a whole one (文).
    EXPECT_EQ(cli::JsonText("\"\xe9\xe6\x96\x87\n"), "\"\\\"\\udce9\xe6\x96\x87\\n\"");
}

// --target-size lands within 10 % on the single-pass presets too (now in two passes), or the
// file is refused as too small, or it comes with a warning that says how far off it is.
TEST(CliSafety, TargetSizesLandOrWarn)
{
    const std::string dir = ScratchDir();
    const std::string source = dir + "/noisy.mp4";
    RunCommand("ffmpeg -nostdin -v error -f lavfi -i testsrc=size=320x240:rate=25,noise=alls=30:"
               "allf=t -f lavfi -i anoisesrc=a=0.3 -t 10 -c:v libx264 -crf 12 -c:a aac '"
        + source + "'");
    for (const int format : {300, 301, 304, 306, 111}) {
        for (const double megabytes : {1.0, 4.0}) {
            const std::string out
                = dir + "/" + std::to_string(format) + "-" + std::to_string(megabytes);
            fs::create_directories(out);
            int code = -1;
            const std::string lines = RunCommand(std::string(VIDMARN_CLI) + " -f "
                    + std::to_string(format) + " --json --target-size " + std::to_string(megabytes)
                    + " -o '" + out + "' '" + source + "' 2>/dev/null",
                &code);
            SCOPED_TRACE(
                std::to_string(format) + " at " + std::to_string(megabytes) + " MB\n" + lines);
            if (lines.find("目标文件大小太小") != std::string::npos) {
                EXPECT_EQ(code, 1);
                continue;
            }
            ASSERT_EQ(code, 0);
            std::uintmax_t size = 0;
            for (const auto &entry : fs::directory_iterator(out)) {
                size += entry.file_size();
            }
            const double off = std::abs(static_cast<double>(size) / (megabytes * 1e6) - 1);
            EXPECT_EQ(lines.find("\"warning\":") != std::string::npos, off > 0.10) << off;
            EXPECT_EQ(lines.find("\"warnings\":1") != std::string::npos, off > 0.10);
            EXPECT_TRUE(Leftovers(out).empty());
        }
    }
}

// --loudness keeps its promises or says it could not: a sound too short to measure converts
// with a warning; --volume beside it is refused; a lossy output keeps the true-peak limit.
TEST(CliSafety, LoudnessKeepsItsPromisesOrSaysSo)
{
    const std::string dir = ScratchDir();
    RunCommand("ffmpeg -nostdin -v error -f lavfi -i sine=frequency=440:duration=0.3 '" + dir
        + "/short.wav'");
    int code = -1;
    std::string lines = RunCommand(std::string(VIDMARN_CLI) + " -f 200 --loudness -16 --json -o '"
            + dir + "' '" + dir + "/short.wav' 2>/dev/null",
        &code);
    EXPECT_EQ(code, 0) << lines;
    EXPECT_NE(lines.find("could not be measured"), std::string::npos) << lines;
    EXPECT_NE(lines.find("\"warnings\":1"), std::string::npos) << lines;

    lines = Cli("-f 200 --loudness -16 --volume 2 -o '" + dir + "' '" + dir + "/short.wav'", &code);
    EXPECT_EQ(code, 2) << lines;
    EXPECT_NE(lines.find("cannot be combined with --volume"), std::string::npos) << lines;

    for (const char *format : {"203", "205"}) { // AAC in M4A, Vorbis in Ogg
        lines = Cli(std::string("-f ") + format + " --loudness -14 -o '" + dir + "' '"
                + MediaPath("loud.flac") + "'",
            &code);
        ASSERT_EQ(code, 0) << lines;
        const std::string output = dir + (format == std::string("203") ? "/loud.m4a" : "/loud.ogg");
        const TLoudnessReading measured = MeasureLoudness(output);
        EXPECT_NEAR(measured.Integrated, -14, 1.0) << format << "\n" << measured.Report;
        EXPECT_LE(measured.Peak, -1.0) << format << "\n" << measured.Report;
    }
}

// --retry-failed converts again exactly the sources an earlier --json run reported failed,
// whatever bytes their names hold.
TEST(CliSafety, RetryFailedConvertsWhatFailed)
{
    const std::string dir = ScratchDir();
    const std::string bad = dir + "/b\xff.wav";
    std::ofstream(bad) << "not yet a sound";
    int code = -1;
    RunCommand(std::string(VIDMARN_CLI) + " -f 200 --json -o '" + dir + "/out' '"
            + MediaPath("tone.wav") + "' '" + bad + "' > '" + dir + "/first.jsonl' 2>/dev/null",
        &code);
    EXPECT_EQ(code, 1);
    CopyFile(MediaPath("tone.wav"), bad);
    const std::string lines = RunCommand(std::string(VIDMARN_CLI) + " -f 200 --json -o '" + dir
            + "/out' --retry-failed '" + dir + "/first.jsonl' 2>&1",
        &code);
    EXPECT_EQ(code, 0) << lines;
    EXPECT_NE(lines.find("{\"converted\":1,\"failed\":0"), std::string::npos) << lines;
    EXPECT_TRUE(fs::exists(dir + "/out/b\xff.mp3"));
    // Nothing failed the second time: nothing to do.
    RunCommand(std::string(VIDMARN_CLI) + " -f 200 --json -o '" + dir + "/out' --retry-failed '"
        + dir + "/first.jsonl' > '" + dir + "/second.jsonl' 2>/dev/null");
    const std::string none
        = Cli("-f 200 -o '" + dir + "/out' --retry-failed '" + dir + "/second.jsonl'", &code);
    EXPECT_EQ(code, 0) << none;
    EXPECT_NE(none.find("no failed files to convert again"), std::string::npos) << none;
}

// What the program says when it cannot do what it was asked.
TEST(CliSafety, MessagesSayWhatHappened)
{
    const std::string dir = ScratchDir();
    fs::create_directory(dir + "/empty");
    fs::create_symlink(dir + "/loop1", dir + "/loop2");
    fs::create_symlink(dir + "/loop2", dir + "/loop1");
    const std::string clip = "'" + MediaPath("clip.avi") + "'";
    struct TCase
    {
        std::string Arguments;
        int Code;
        std::string Said;
    };
    const TCase cases[] = {
        {"-o '" + dir + "' '" + dir + "/nothere.avi'", 1, "文件不存在：" + dir + "/nothere.avi"},
        {"-o '" + dir + "' '" + dir + "/loop1'", 1,
            "cannot read: " + dir + "/loop1: Too many levels of symbolic links"},
        {"-o '" + dir + "' '" + dir + "/empty'", 2, "nothing to convert"},
        {"--clip '' " + clip, 2, "--clip takes HH:MM:SS-HH:MM:SS, not \"\""},
        {"--o x " + clip, 2, "ambiguous option --o"},
        {"--json=1 " + clip, 2, "option --json takes no value"},
        {"-hx " + clip, 2, "unknown option -x"},
        // A size libx264's second pass cannot reach is a failure, not a file of another size.
        {"-f 111 --target-size 10000 -o '" + dir + "' " + clip, 1,
            "failed to reach the size asked for"},
    };
    for (const TCase &c : cases) {
        int code = -1;
        const std::string output = Cli(c.Arguments, &code);
        EXPECT_EQ(code, c.Code) << c.Arguments << "\n" << output;
        EXPECT_NE(output.find(c.Said), std::string::npos) << c.Arguments << "\n" << output;
    }
    int code = -1;
    const std::string output = RunCommand("VIDMARN_CODEC_THREADS=99999999999 "
            + std::string(VIDMARN_CLI) + " -f 300 -o '" + dir + "' " + clip + " 2>&1",
        &code);
    EXPECT_EQ(code, 0) << output;
    EXPECT_NE(output.find("VIDMARN_CODEC_THREADS=\"99999999999\" is not a number from 1 to 256"),
        std::string::npos)
        << output;
}

} // namespace
} // namespace vm::test
