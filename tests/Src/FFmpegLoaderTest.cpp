/*
 * Tests the process-wide library loader: the versioned file names it looks for, loading and
 * unloading of the player and converter sets along with the function tables they fill in, the
 * search of a configured folder before the system, and failure when a file is not a library or
 * lacks a function. Because TFFmpegLoader::Instance() is one object shared by every test, tests
 * that change the library path set it back to "" before returning. The last tests check start-up
 * effects on the floating-point environment and the shared codec lock.
 */
#include "FFmpegLoader/FFmpegApi.h"
#include "FFmpegLoader/TFFmpegLoader.h"
#include "TestSupport.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cfenv>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace vm {
namespace {

// Where the system keeps a library, from the dynamic linker's cache; the library itself is not
// loaded into this process.
std::string SystemLibraryPath(TLibraryId id)
{
    const std::string name = TFFmpegLoader::LibraryFileName(id);
    const std::string cache = test::RunCommand("/sbin/ldconfig -p");
    // Only 64-bit x86 cache entries match; the path is the text after the arrow up to the end of
    // the line, and a library missing from the cache yields "".
    const std::string key = "\t" + name + " (libc6,x86-64) => ";
    const auto at = cache.find(key);
    if (at == std::string::npos) {
        return {};
    }
    const auto start = at + key.size();
    // canonical resolves the cached name's symlinks to the real file.
    return fs::canonical(cache.substr(start, cache.find('\n', start) - start)).string();
}

std::string FileOfSymbol(const void *symbol)
{
    Dl_info info {};
    // dladdr names the shared object that contains an address; a null symbol or a failed lookup
    // gives "".
    return symbol && ::dladdr(symbol, &info) ? info.dli_fname : "";
}

TEST(FFmpegLoader, FileNamesFollowTheBuildHeadersMajorVersions)
{
    // The expected majors must follow the FFmpeg and SDL headers the test is built against.
    const std::pair<TLibraryId, const char *> cases[] = {
        {liAvCodec, "libavcodec.so.59"},
        {liAvDevice, "libavdevice.so.59"},
        {liAvFilter, "libavfilter.so.8"},
        {liAvFormat, "libavformat.so.59"},
        {liAvUtil, "libavutil.so.57"},
        {liSwScale, "libswscale.so.6"},
        {liSwResample, "libswresample.so.4"},
        {liSDL, "libSDL2-2.0.so.0"},
    };
    for (const auto &[id, name] : cases) {
        EXPECT_EQ(TFFmpegLoader::LibraryFileName(id), name);
    }
}

TEST(FFmpegLoader, PlayerSetLoadsFromTheSystemAndResolvesEveryTable)
{
    TFFmpegLoader &loader = TFFmpegLoader::Instance();
    // An empty path leaves only the system's own search.
    loader.SetLibraryPath("");
    ASSERT_TRUE(loader.LoadSet(kPlayerLibraries)) << loader.LastError();
    EXPECT_TRUE(loader.AllLoaded(kPlayerLibraries));
    // The player set does not include libavdevice.
    EXPECT_FALSE(loader.IsLoaded(liAvDevice));
    // FFmpeg version functions return major << 16 | minor << 8 | micro, so shifting right by 16
    // leaves the major, which must equal the header's.
    EXPECT_EQ(ff::avcodec_version() >> 16, unsigned(LIBAVCODEC_VERSION_MAJOR));
    EXPECT_EQ(ff::swresample_version() >> 16, unsigned(LIBSWRESAMPLE_VERSION_MAJOR));
    EXPECT_NE(ff::SDL_Init, nullptr);

    loader.UnloadSet(kPlayerLibraries);
    EXPECT_FALSE(loader.IsLoaded(liAvCodec));
    // Unloading a set clears the function pointers it had filled in.
    EXPECT_EQ(ff::avcodec_version, nullptr);
    EXPECT_EQ(ff::SDL_Init, nullptr);
}

TEST(FFmpegLoader, LoadingASetTwiceKeepsOneModulePerLibrary)
{
    TFFmpegLoader &loader = TFFmpegLoader::Instance();
    ASSERT_TRUE(loader.LoadSet(kConverterLibraries)) << loader.LastError();
    void *first[liCount];
    for (int id = 0; id < liCount; ++id) {
        // first is indexed by the numeric id, so first[id] below reads the handle from this first
        // load.
        first[id] = loader.ModuleHandle(TLibraryId(id));
    }
    ASSERT_TRUE(loader.LoadSet(kConverterLibraries)) << loader.LastError();
    // Loading the overlapping player set must also reuse the converter's modules.
    ASSERT_TRUE(loader.LoadSet(kPlayerLibraries)) << loader.LastError();
    for (TLibraryId id : kLoadOrder) {
        if (kConverterLibraries.Contains(id)) {
            EXPECT_EQ(loader.ModuleHandle(id), first[id]) << TFFmpegLoader::LibraryFileName(id);
        }
    }
}

TEST(FFmpegLoader, LibraryFolderIsSearchedBeforeTheSystem)
{
    // A private copy of the converter's libraries: the loaded code must come from there, and so
    // must each library's FFmpeg dependencies (loaded first, in dependency order).
    const fs::path folder = fs::path(test::ScratchDir()) / "LibAV";
    fs::create_directories(folder);
    for (TLibraryId id : kLoadOrder) {
        if (kConverterLibraries.Contains(id)) {
            const std::string system = SystemLibraryPath(id);
            ASSERT_FALSE(system.empty()) << TFFmpegLoader::LibraryFileName(id);
            // Each converter library is copied under the versioned name the loader looks for.
            fs::copy_file(system, folder / TFFmpegLoader::LibraryFileName(id));
        }
    }
    TFFmpegLoader &loader = TFFmpegLoader::Instance();
    loader.SetLibraryPath(folder.string());
    ASSERT_TRUE(loader.LoadSet(kConverterLibraries)) << loader.LastError();
    // Comparing the parent folder catches a library taken from the system instead, even though the
    // set loaded.
    EXPECT_EQ(
        fs::path(FileOfSymbol(reinterpret_cast<void *>(ff::avutil_version))).parent_path(), folder);
    EXPECT_EQ(fs::path(FileOfSymbol(reinterpret_cast<void *>(ff::avcodec_version))).parent_path(),
        folder);
    // Restores the shared loader for later tests.
    loader.UnloadSet(kConverterLibraries);
    loader.SetLibraryPath("");
}

TEST(FFmpegLoader, FolderWithoutTheFileFallsBackToTheSystemSearch)
{
    TFFmpegLoader &loader = TFFmpegLoader::Instance();
    // The scratch folder holds no libraries, so the loader has to fall back.
    loader.SetLibraryPath(test::ScratchDir());
    EXPECT_TRUE(loader.LoadOne(liAvUtil)) << loader.LastError();
    loader.SetLibraryPath("");
}

TEST(FFmpegLoader, BrokenLibraryFailsTheSetAndLeavesNoneOfItLoaded)
{
    const std::string folder = test::ScratchDir();
    // A text file under swscale's versioned name, which the loader tries first and fails to open.
    std::ofstream(folder + "/libswscale.so.6") << "not a shared library\n";
    TFFmpegLoader &loader = TFFmpegLoader::Instance();
    loader.SetLibraryPath(folder);
    EXPECT_FALSE(loader.LoadSet(kConverterLibraries));
    const std::string expected = "Load library " + folder + "/libswscale.so.6 error: ";
    // The message starts with the loader's fixed text and the full path, and the system's reason
    // must follow it.
    EXPECT_EQ(loader.LastError().substr(0, expected.size()), expected) << loader.LastError();
    EXPECT_GT(loader.LastError().size(), expected.size()) << "the system's reason follows";
    // After the failure, every library id reports no load and no handle, and the tables below are
    // cleared.
    for (TLibraryId id : kLoadOrder) {
        EXPECT_FALSE(loader.IsLoaded(id)) << TFFmpegLoader::LibraryFileName(id);
        EXPECT_EQ(loader.ModuleHandle(id), nullptr);
    }
    EXPECT_EQ(ff::avutil_version, nullptr);
    EXPECT_EQ(ff::avcodec_version, nullptr);
    loader.SetLibraryPath("");
}

TEST(FFmpegLoader, AFailedSetLeavesTheSetsLoadedBeforeIntact)
{
    TFFmpegLoader &loader = TFFmpegLoader::Instance();
    ASSERT_TRUE(loader.LoadSet(kConverterLibraries)) << loader.LastError();
    const std::string folder = test::ScratchDir();
    // Only the SDL file in the folder is broken.
    std::ofstream(folder + "/" + TFFmpegLoader::LibraryFileName(liSDL)) << "not a library\n";
    loader.SetLibraryPath(folder);
    EXPECT_FALSE(loader.LoadSet(kPlayerLibraries)) << "the broken SDL fails the player's set";
    EXPECT_TRUE(loader.AllLoaded(kConverterLibraries)) << "what conversions use stays";
    EXPECT_NE(ff::avcodec_version, nullptr);
    EXPECT_FALSE(loader.IsLoaded(liSDL));
    loader.SetLibraryPath("");
}

TEST(FFmpegLoader, LibraryWithoutAFunctionOfItsTableIsNotLoaded)
{
    // Any shared object that lacks swresample's functions stands in for a wrong library.
    const std::string folder = test::ScratchDir();
    // The hook module is a valid shared object, so opening it succeeds and the failure comes from
    // the function lookup.
    test::CopyFile(
        std::string(VIDMARN_HOOK_DIR) + "/vhook_invert.so", folder + "/libswresample.so.4");
    TFFmpegLoader &loader = TFFmpegLoader::Instance();
    loader.SetLibraryPath(folder);
    EXPECT_FALSE(loader.LoadOne(liSwResample));
    // The error names the missing function as function@file.
    const std::string expected = "Load function swresample_version@libswresample.so.4 error: ";
    EXPECT_EQ(loader.LastError().substr(0, expected.size()), expected) << loader.LastError();
    EXPECT_FALSE(loader.IsLoaded(liSwResample));
    EXPECT_EQ(loader.ModuleHandle(liSwResample), nullptr);
    EXPECT_EQ(ff::swr_alloc, nullptr);
    loader.SetLibraryPath("");
}

TEST(FFmpegLoader, StartUpMasksFloatingPointExceptionsAndRoundsToNearest)
{
    // Getting the instance is enough to run the loader's start-up setup.
    TFFmpegLoader::Instance();
    EXPECT_EQ(std::fegetround(), FE_TONEAREST);
    // fegetexcept is a glibc extension; 0 means that no floating-point exception traps.
    EXPECT_EQ(::fegetexcept(), 0);
}

TEST(FFmpegLoader, CodecLockIsOneProcessWideLock)
{
    std::mutex &lock = TFFmpegLoader::Instance().CodecLock();
    EXPECT_EQ(&lock, &TFFmpegLoader::Instance().CodecLock());
    // The lock is free at rest, so try_lock succeeds, and it is released at once.
    EXPECT_TRUE(lock.try_lock());
    lock.unlock();
}

} // namespace
} // namespace vm
