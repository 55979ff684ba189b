// The add path shared by the main window, its batch start and the command line: a step that
// fails takes back what the steps before it made.
#include "catalogue/AddFlow.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace vm::test {
namespace {

TEST(AddFlow, FailedStepsLeaveNoTaskBehind)
{
    LoadConverterLibraries();
    TConverter converter;
    const std::string folder = ScratchDir();
    int named = 0;
    auto name = [&] {
        ++named;
        return folder + "/out.mp3";
    };

    // A source that is not media: no task, and no output is named for it.
    std::string error;
    EXPECT_FALSE(ProbeSource(converter, folder + "/missing.avi", error));
    EXPECT_FALSE(error.empty());
    TInputOptions missing = MakeInputRecord(folder + "/missing.avi");
    TOutputOptions output;
    TAddResult added = AddConversionTask(converter, missing, output, name, {});
    EXPECT_EQ(added.Failure, TAddFailure::AddTask);
    EXPECT_EQ(added.Task, -1);
    EXPECT_FALSE(added.Error.empty());
    EXPECT_EQ(named, 0);
    EXPECT_EQ(converter.TaskCount(), 0);

    // An output the engine refuses: the task made for it is removed again.
    TInputOptions input = MakeInputRecord(MediaPath("tone.wav"));
    ASSERT_TRUE(ProbeSource(converter, input.FileName, error)) << error;
    output.FileFormat = "no-such-format";
    added = AddConversionTask(converter, input, output, name, {});
    EXPECT_EQ(added.Failure, TAddFailure::Output);
    EXPECT_EQ(added.Task, -1);
    EXPECT_FALSE(added.Error.empty());
    EXPECT_EQ(named, 1);
    EXPECT_EQ(converter.TaskCount(), 0);

    // Both steps pass: the named output is in the record and the task stays.
    output = TOutputOptions {};
    added = AddConversionTask(converter, input, output, name, {});
    EXPECT_EQ(added.Failure, TAddFailure::None);
    EXPECT_EQ(added.Task, 0);
    EXPECT_EQ(added.OutputName, folder + "/out.mp3");
    EXPECT_EQ(output.FileName, added.OutputName);
    EXPECT_EQ(converter.TaskCount(), 1);

    // An output that is a source of the batch, by its name or through a link: refused, and
    // the task made for it removed again.
    CopyFile(MediaPath("tone.wav"), folder + "/source.wav");
    ASSERT_EQ(::symlink((folder + "/source.wav").c_str(), (folder + "/link.wav").c_str()), 0);
    TBatchSources sources;
    sources.Add(folder + "/link.wav");
    for (const std::string &target : {folder + "/source.wav", folder + "/./link.wav"}) {
        TInputOptions again = MakeInputRecord(MediaPath("tone.wav"));
        output = TOutputOptions {};
        added = AddConversionTask(
            converter, again, output, [&target] { return target; }, sources);
        EXPECT_EQ(added.Failure, TAddFailure::SourceIsOutput) << target;
        EXPECT_EQ(converter.TaskCount(), 1);
    }
}

// An output below the output folder gets its folders at the add; a failed add takes back the
// ones it made (never one that was there), and what a successful add made is listed for its
// caller. Nothing is made outside the output folder.
TEST(AddFlow, OutputSubfoldersAreMadeAndTakenBack)
{
    namespace fs = std::filesystem;
    LoadConverterLibraries();
    TConverter converter;
    const std::string out = ScratchDir() + "/out";
    fs::create_directories(out + "/there");
    std::ofstream(out + "/file") << "a file where a folder would go";
    struct TCase
    {
        const char *Output; // below out
        bool Refused; // by the engine: an unknown format
        TAddFailure Failure;
        std::vector<const char *> Made; // below out
    };
    const TCase cases[] = {
        {"/a/b/x.mp3", false, TAddFailure::None, {"/a", "/a/b"}},
        {"/there/b/x.mp3", false, TAddFailure::None, {"/there/b"}},
        {"/x.mp3", false, TAddFailure::None, {}}, {"/c/d/x.mp3", true, TAddFailure::Output, {}},
        {"/file/x.mp3", false, TAddFailure::Output, {}},
        {"/../beside/x.mp3", false, TAddFailure::Output, {}}, // outside: made by nobody
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Output);
        TInputOptions input = MakeInputRecord(MediaPath("tone.wav"));
        std::string error;
        ASSERT_TRUE(ProbeSource(converter, input.FileName, error)) << error;
        TOutputOptions output;
        output.FileFormat = c.Refused ? "no-such-format" : "";
        const std::string name = out + c.Output;
        const TAddResult added = AddConversionTask(
            converter, input, output, [&name] { return name; }, {}, out);
        EXPECT_EQ(added.Failure, c.Failure) << added.Error;
        std::vector<std::string> made;
        for (const char *folder : c.Made) {
            made.push_back(out + folder);
            EXPECT_TRUE(fs::is_directory(out + folder)) << folder;
        }
        EXPECT_EQ(added.MadeFolders, made);
        if (added.Failure == TAddFailure::None) {
            RemoveMadeFolders(added.MadeFolders);
            converter.RemoveTask(added.Task);
        } else {
            EXPECT_FALSE(added.Error.empty());
        }
        EXPECT_EQ(converter.TaskCount(), 0);
    }
    EXPECT_FALSE(fs::exists(out + "/a"));
    EXPECT_FALSE(fs::exists(out + "/c"));
    EXPECT_FALSE(fs::exists(out + "/there/b"));
    EXPECT_TRUE(fs::is_directory(out + "/there")) << "a folder the add did not make stays";
    EXPECT_FALSE(fs::exists(out + "/../beside"));

    // A folder something was put in meanwhile is not removed.
    fs::create_directories(out + "/kept");
    std::ofstream(out + "/kept/y.mp3") << "written meanwhile";
    RemoveMadeFolders({out + "/kept"});
    EXPECT_TRUE(fs::exists(out + "/kept/y.mp3"));
}

} // namespace
} // namespace vm::test
