// The add path shared by the main window, its batch start and the command line: a step that
// fails takes back what the steps before it made.
#include "catalogue/AddFlow.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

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

} // namespace
} // namespace vm::test
