/*
 * Checks the loading of video hook modules from VIDMARN_HOOK_DIR: one shared object serves several
 * lists, each entry gets its own configured context, pictures pass through the entries of a list,
 * and failed adds return a code, log an error and leave the list empty. The test modules export
 * counters that InvertCounter reads.
 */
#include "VideoHook.h"
#include "TestSupport.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <vector>

namespace vm {
namespace {

std::string HookPath(const char *name)
{
    return std::string(VIDMARN_HOOK_DIR) + "/vhook_" + name + ".so";
}

// A counter the invert test module exports.
int InvertCounter(const char *name)
{
    // RTLD_NOLOAD returns a handle only for a module already loaded, so the counters come from the
    // copy the library loaded; -1 means it is not loaded or lacks the symbol.
    void *module = ::dlopen(HookPath("invert").c_str(), RTLD_NOW | RTLD_NOLOAD);
    auto counter = module ? reinterpret_cast<int (*)()>(::dlsym(module, name)) : nullptr;
    return counter ? counter() : -1;
}

// A 4x2 grey picture in one plane.
struct TPlane
{
    std::vector<uint8_t> Bytes = std::vector<uint8_t>(8, 10);
    // A line size of 4 over 8 bytes makes 4 × 2 pixels, each 10.
    TVhookPicture Picture {{Bytes.data(), nullptr, nullptr, nullptr}, {4, 0, 0, 0}};
};

class VideoHookTest : public ::testing::Test
{
protected:
    void SetUp() override { test::LoadConverterLibraries(); }
    test::TLogCapture log_;
};

TEST_F(VideoHookTest, SameModuleTwiceIsLoadedOnceAndConfiguredTwice)
{
    const int modulesBefore = LoadedVideoHookModules();
    TVideoHookList first, second;
    ASSERT_EQ(AddVideoHook(first, {HookPath("invert"), "-strength", "1"}), 0);
    ASSERT_EQ(AddVideoHook(first, {HookPath("invert")}), 0);
    ASSERT_EQ(AddVideoHook(second, {HookPath("invert")}), 0);
    EXPECT_EQ(LoadedVideoHookModules(), modulesBefore + 1);
    // Three adds, one module: it is loaded once but configured once per entry.
    EXPECT_EQ(InvertCounter("vhook_test_configure_calls"), 3);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_NE(first[0].Context, first[1].Context) << "each entry has its own instance";

    // Two inversions in a row restore the picture; each instance counts its own picture.
    TPlane plane;
    // first holds two inverting entries, so 10 becomes 245 and back to 10; second inverts once,
    // leaving 245.
    ProcessVideoHooks(first, &plane.Picture, 0, 4, 2, 0);
    EXPECT_EQ(plane.Bytes[0], 10);
    ProcessVideoHooks(second, &plane.Picture, 0, 4, 2, 40000);
    EXPECT_EQ(plane.Bytes, std::vector<uint8_t>(8, 245));

    ReleaseVideoHooks(first);
    ReleaseVideoHooks(second);
    EXPECT_TRUE(first.empty());
    EXPECT_EQ(InvertCounter("vhook_test_release_calls"), 3);
}

TEST_F(VideoHookTest, ModuleWithoutConfigureOrReleaseRunsWithAnEmptyContext)
{
    TVideoHookList list;
    ASSERT_EQ(AddVideoHook(list, {HookPath("process_only")}), 0);
    EXPECT_EQ(list[0].Context, nullptr);
    TPlane plane;
    ProcessVideoHooks(list, &plane.Picture, 0, 4, 2, 0);
    // process_only turns the first byte from 10 into 11 without any context.
    EXPECT_EQ(plane.Bytes[0], 11);
    ReleaseVideoHooks(list);
    EXPECT_TRUE(list.empty());
}

TEST_F(VideoHookTest, FailuresReturnTheirCodesLogAndAddNothing)
{
    struct
    {
        std::vector<std::string> Words;
        int Result;
        std::string Logged;
    } const cases[] = {
        {{}, -2, ""},
        {{HookPath("no_process")}, -2,
            "Failed to find Process entrypoint in " + HookPath("no_process")},
        {{HookPath("process_only"), "arg"}, -2,
            "Failed to find Configure entrypoint in " + HookPath("process_only")},
        {{HookPath("bad_configure")}, -22, "Failed to Configure " + HookPath("bad_configure")},
        {{HookPath("missing")}, -1, "missing.so: cannot open shared object file"},
    };
    // An empty word list gives -2 without logging; a module given an argument but lacking
    // Configure also gives -2.
    for (const auto &c : cases) {
        TVideoHookList list;
        EXPECT_EQ(AddVideoHook(list, c.Words), c.Result) << c.Logged;
        EXPECT_TRUE(list.empty());
        if (!c.Logged.empty()) {
            EXPECT_TRUE(log_.Contains(c.Logged)) << c.Logged;
            EXPECT_EQ(log_.Lines().back().Level, llError);
        }
    }
}

} // namespace
} // namespace vm
