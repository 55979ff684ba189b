// vidmarn-cli --watch: the files of a folder converted once each as they arrive, never while
// their copy goes on, never from the output folder, never a download in progress.
#include "CliRun.h"
#include "TestSupport.h"
#include "catalogue/WatchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace vm::test {
namespace {

std::set<std::string> FilesIn(const std::string &dir)
{
    std::set<std::string> names;
    for (const auto &entry : fs::directory_iterator(dir)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

double Seconds(const std::string &file)
{
    const std::string text = Probe(file, "format=duration");
    return text.empty() ? -1 : std::stod(text);
}

std::size_t Count(const std::string &text, const std::string &what)
{
    std::size_t count = 0;
    for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; ++at) {
        ++count;
    }
    return count;
}

TEST(Watch, NamesAWatchFolderLeavesAlone)
{
    struct TCase
    {
        const char *Relative;
        bool Ignored;
    };
    const TCase cases[] = {{"a.avi", false}, {"sub/b.MKV", false}, {".a.avi", true},
        {"x/.cache/a.avi", true}, {"a.avi.part", true}, {"a.mp4.crdownload", true},
        {"a.mkv.!qB", true}, {"a.tmp", true}, {"_UNPACK_film/a.mkv", true}, {"notes.txt", true}};
    for (const TCase &c : cases) {
        EXPECT_EQ(IgnoredByWatch(c.Relative), c.Ignored) << c.Relative;
    }
}

// --once converts what is there and ready, each file once: a second run converts nothing, a
// changed file is converted again, a file that is not media is skipped once and not tried
// again; hidden folders, downloads in progress and the output folder inside the watched one
// are left alone; --after moves a converted source away.
TEST(Watch, OnceConvertsEachReadyFileOnce)
{
    const std::string dir = ScratchDir();
    const std::string in = dir + "/in";
    fs::create_directories(in + "/sub");
    fs::create_directories(in + "/.hidden");
    fs::create_directories(in + "/out");
    CopyFile(MediaPath("clip.avi"), in + "/a.avi");
    CopyFile(MediaPath("tone.wav"), in + "/sub/b.wav");
    CopyFile(MediaPath("clip.avi"), in + "/.hidden/c.avi");
    CopyFile(MediaPath("clip.avi"), in + "/d.avi.part");
    CopyFile(MediaPath("clip.avi"), in + "/out/old.avi");
    std::ofstream(in + "/notes.avi") << "not a video";
    const std::string run
        = "-f 200 --watch '" + in + "' --recursive --once --settle 0 --json -o '" + in + "/out'";
    int code = -1;
    std::string output = Cli(run, &code);
    EXPECT_EQ(code, 0) << output;
    EXPECT_EQ(FilesIn(in + "/out"), (std::set<std::string> {"a.mp3", "old.avi", "sub"})) << output;
    EXPECT_EQ(FilesIn(in + "/out/sub"), (std::set<std::string> {"b.mp3"})) << output;
    EXPECT_EQ(Count(output, "\"status\":\"converted\""), 2u) << output;

    output = Cli(run, &code);
    EXPECT_EQ(code, 0) << output;
    EXPECT_EQ(Count(output, "\"status\":"), 0u) << output;
    EXPECT_EQ(Count(output, "{\"watch\":\"skipped\",\"source\":\"" + in + "/notes.avi\"}"), 1u)
        << output;

    // A changed file is converted again; a converted source moves into the --after folder.
    CopyFile(MediaPath("sample.avi"), in + "/a.avi");
    output = Cli(run + " --after 'move:" + dir + "/done'", &code);
    EXPECT_EQ(code, 0) << output;
    EXPECT_EQ(Count(output, "\"status\":\"converted\""), 1u) << output;
    EXPECT_NEAR(Seconds(in + "/out/a(New_1).mp3"), 3.0, 0.2);
    EXPECT_FALSE(fs::exists(in + "/a.avi"));
    EXPECT_TRUE(fs::exists(dir + "/done/a.avi"));
}

// A recursive watch keeps the folder tree: files of one name in different subfolders land in
// the same subfolders of the output folder, each from its own source (by its length); with
// --flat they lie side by side with "(New_n)" names.
TEST(Watch, RecursiveWatchKeepsTheFolderTree)
{
    const std::string dir = ScratchDir();
    const std::string in = dir + "/in";
    fs::create_directories(in + "/a/b");
    fs::create_directories(in + "/c");
    CopyFile(MediaPath("clip.avi"), in + "/a/b/x.avi"); // 1 s
    CopyFile(MediaPath("sample.avi"), in + "/c/x.avi"); // 3 s
    CopyFile(MediaPath("tone.wav"), in + "/a/y.wav");
    int code = -1;
    std::string output = Cli(
        "-f 200 --watch '" + in + "' --recursive --once --settle 0 -o '" + dir + "/tree'", &code);
    EXPECT_EQ(code, 0) << output;
    EXPECT_EQ(FilesIn(dir + "/tree"), (std::set<std::string> {"a", "c"})) << output;
    EXPECT_EQ(FilesIn(dir + "/tree/a"), (std::set<std::string> {"b", "y.mp3"})) << output;
    EXPECT_NEAR(Seconds(dir + "/tree/a/b/x.mp3"), 1.0, 0.2);
    EXPECT_NEAR(Seconds(dir + "/tree/c/x.mp3"), 3.0, 0.2);

    // The ledger knows these files: changed ones are converted again, flat this time.
    for (const char *file : {"/a/b/x.avi", "/c/x.avi"}) {
        fs::last_write_time(in + file, fs::file_time_type::clock::now());
    }
    output = Cli(
        "-f 200 --watch '" + in + "' --recursive --once --settle 0 --flat -o '" + dir + "/flat'",
        &code);
    EXPECT_EQ(code, 0) << output;
    EXPECT_EQ(FilesIn(dir + "/flat"), (std::set<std::string> {"x.mp3", "x(New_1).mp3"})) << output;
    EXPECT_NEAR(Seconds(dir + "/flat/x.mp3"), 1.0, 0.2);
    EXPECT_NEAR(Seconds(dir + "/flat/x(New_1).mp3"), 3.0, 0.2);
}

// A file copied slowly into the watched folder, and a download written under ".part" and
// renamed at its end, are converted once each, whole, after their copy ended; SIGINT ends the
// watch.
TEST(Watch, FilesAreConvertedOnlyOnceTheirCopyEnded)
{
    const std::string dir = ScratchDir();
    const std::string in = dir + "/in";
    fs::create_directories(in);
    fs::create_directories(dir + "/out");
    const std::string source = MediaPath("sample.avi"); // 3 s
    // The copies write a chunk every half second: each lasts longer than the settle time.
    const std::string slowCopy = "split -b 40000 '" + source + "' '" + dir + "/chunk.'; for c in '"
        + dir + "'/chunk.*; do cat \"$c\" >> '" + in + "/slow.avi'; sleep 0.5; done; for c in '"
        + dir + "'/chunk.*; do cat \"$c\" >> '" + in + "/got.avi.part'; sleep 0.5; done; mv '" + in
        + "/got.avi.part' '" + in + "/got.avi'";
    int code = -1;
    const std::string output = RunCommand(std::string(VIDMARN_CLI) + " -f 200 --json --settle 2 "
            + "--watch '" + in + "' -o '" + dir + "/out' > '" + dir + "/lines' 2>&1 & pid=$!; "
            + slowCopy + "; for i in $(seq 300); do [ -s '" + dir + "/out/got.mp3' ] && break; "
            + "sleep 0.1; done; kill -INT $pid; wait $pid",
        &code);
    const std::string lines = RunCommand("cat '" + dir + "/lines'");
    EXPECT_EQ(code, 0) << lines;
    EXPECT_EQ(FilesIn(dir + "/out"), (std::set<std::string> {"got.mp3", "slow.mp3"})) << lines;
    EXPECT_NEAR(Seconds(dir + "/out/slow.mp3"), 3.0, 0.2);
    EXPECT_NEAR(Seconds(dir + "/out/got.mp3"), 3.0, 0.2);
    EXPECT_EQ(Count(lines, "\"status\":\"converted\""), 2u) << lines;
}

// A conversion that began and whose end was never recorded (the program was killed) is
// settled at the next look: converted when its output is there and was written since it
// began (recorded so, the caller told to finish it), else to be converted again.
TEST(Watch, TheLedgerSettlesAConversionAKilledProgramBegan)
{
    const std::string dir = ScratchDir();
    TWatchLedger ledger(dir + "/watch.ini");
    const TFileStamp stamp {1000, 42};
    struct TCase
    {
        const char *Name;
        bool OutputWritten; // the output is there, written after the start
        bool OutputOlder; // the output was there before (an overwrite)
        bool Converted;
    };
    const TCase cases[] = {{"named", true, false, true},
        {"killed before naming", false, false, false}, {"over an old file", false, true, false}};
    for (const TCase &c : cases) {
        const std::string source = dir + "/" + c.Name + ".avi";
        const std::string output = dir + "/" + c.Name + "\t%.mp3"; // a tab and a % kept
        if (c.OutputOlder) {
            std::ofstream(output) << "old";
            fs::last_write_time(output, fs::file_time_type::clock::now() - std::chrono::hours(1));
        }
        ASSERT_TRUE(ledger.RecordStarted(source, stamp, output));
        if (c.OutputWritten) {
            std::ofstream(output) << "new";
        }
        bool resumed = false;
        const auto outcome = ledger.Find(source, stamp, &resumed);
        EXPECT_EQ(outcome.has_value(), c.Converted) << c.Name;
        EXPECT_EQ(resumed, c.Converted) << c.Name;
        // Settled once: a converted file stays so, without a second after-conversion step.
        resumed = false;
        EXPECT_EQ(ledger.Find(source, stamp, &resumed).has_value(), c.Converted) << c.Name;
        EXPECT_FALSE(resumed) << c.Name;
        EXPECT_FALSE(ledger.Find(source, TFileStamp {1001, 42}).has_value()) << c.Name;
    }
}

// One file of the restart test: when its copy starts (seconds from the start), how it comes.
struct TArrival
{
    double At;
    std::string Name;
    enum TKind { akWhole, akSlow, akDownload } Kind;
    const char *Media;
};

// The shell lines that write the files at their moments: whole, in chunks over about two
// seconds (pauses well within the settle time, also on a loaded machine), or as a ".part" download
// renamed at its end.
std::string WriterScript(
    std::vector<TArrival> arrivals, const std::string &dir, const std::string &in)
{
    std::sort(arrivals.begin(), arrivals.end(),
        [](const TArrival &a, const TArrival &b) { return a.At < b.At; });
    std::ostringstream script;
    double now = 0;
    for (const TArrival &a : arrivals) {
        script << "sleep " << a.At - now << "; ";
        now = a.At;
        const std::string source = MediaPath(a.Media);
        const std::string target = in + "/" + a.Name;
        switch (a.Kind) {
        case TArrival::akWhole:
            script << "cp '" << source << "' '" << target << "'; ";
            break;
        case TArrival::akSlow: // in the background: the next file need not wait for it
            script << "(split -n 5 '" << source << "' '" << dir << "/" << a.Name
                   << ".chunk.'; for c in '" << dir << "/" << a.Name
                   << ".chunk.'*; do cat \"$c\" >> '" << target << "'; sleep 0.4; done) & ";
            break;
        case TArrival::akDownload:
            script << "(cp '" << source << "' '" << target << ".part'; sleep 1.5; mv '" << target
                   << ".part' '" << target << "') & ";
            break;
        }
    }
    script << "wait; touch '" << dir << "/written'";
    return script.str();
}

// A watch killed with SIGKILL at random moments three times and started again each time,
// while files arrive (some while it is down): every file converted exactly once, whole; no
// private output left behind by a killed run of a file converted later.
TEST(Watch, KilledAndRestartedItConvertsEachFileOnce)
{
    const std::string dir = ScratchDir();
    const std::string in = dir + "/in";
    const std::string out = dir + "/out";
    fs::create_directories(in);
    fs::create_directories(out);
    const unsigned seed = std::random_device {}();
    std::mt19937 random(seed);
    const auto between = [&random](double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(random);
    };
    // The program's life: up, killed, down a moment, up again; three times.
    std::ostringstream supervisor;
    std::vector<TArrival> arrivals;
    const char *media[] = {"clip.avi", "tone.wav", "sample.avi"};
    double at = 0;
    supervisor << "run; ";
    for (int kill = 0; kill < 3; ++kill) {
        const double up = between(1.5, 5), down = between(0.5, 2);
        supervisor << "sleep " << up << "; kill -KILL $pid; wait $pid; sleep " << down << "; run; ";
        at += up;
        // One file comes whole while the program is down.
        arrivals.push_back(
            {at + 0.1, "down" + std::to_string(kill) + ".wav", TArrival::akWhole, "tone.wav"});
        at += down;
    }
    for (int i = 0; i < 9; ++i) {
        const auto kind = static_cast<TArrival::TKind>(i % 3);
        const char *source = media[(i / 3) % 3];
        arrivals.push_back({between(0, at + 2),
            "f" + std::to_string(i) + fs::path(source).extension().string(), kind, source});
    }
    const std::string run = "run() { " + std::string(VIDMARN_CLI) + " -f 200 --json --settle 3 "
        + "--watch '" + in + "' -o '" + out + "' >> '" + dir + "/lines' 2>> '" + dir
        + "/errors' & pid=$!; }; ";
    std::set<std::string> outputs;
    for (const TArrival &a : arrivals) {
        outputs.insert(fs::path(a.Name).stem().string() + ".mp3");
    }
    // After the last start: until every output is there (at most 40 s), then an interrupt.
    std::string allThere = "[ -e '" + dir + "/written' ]";
    for (const std::string &name : outputs) {
        allThere += " && [ -e '" + out + "/" + name + "' ]";
    }
    const std::string waitAll = "for i in $(seq 400); do " + allThere
        + " && break; sleep 0.1; done; kill -INT $pid; wait $pid";
    int code = -1;
    RunCommand(
        run + "(" + WriterScript(arrivals, dir, in) + ") & " + supervisor.str() + waitAll, &code);
    const std::string lines = RunCommand("cat '" + dir + "/lines' '" + dir + "/errors'");
    SCOPED_TRACE("seed " + std::to_string(seed) + "\n" + lines);
    EXPECT_EQ(code, 0);
    // Nothing twice (a second conversion would be "(New_1)"), nothing lost, nothing half.
    EXPECT_EQ(FilesIn(out), outputs);
    for (const std::string &name : outputs) {
        const std::string stem = fs::path(name).stem().string();
        const char *source = std::find_if(arrivals.begin(), arrivals.end(), [&](const TArrival &a) {
            return fs::path(a.Name).stem() == stem;
        })->Media;
        EXPECT_NEAR(Seconds(out + "/" + name), Seconds(MediaPath(source)), 0.2) << name;
    }
}

} // namespace
} // namespace vm::test
