// vidmarn-cli --watch: the files of a folder converted once each as they arrive, never while
// their copy goes on, never from the output folder, never a download in progress.
#include "CliRun.h"
#include "TestSupport.h"
#include "catalogue/WatchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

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

} // namespace
} // namespace vm::test
