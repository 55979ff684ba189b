// The watch folders' section of the settings file and the after-conversion choices.
#include "catalogue/WatchSettings.h"
#include "TestSupport.h"
#include "catalogue/SettingsFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace vm::test {
namespace {

std::string ReadAll(const std::string &path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Two folders written and read back whole; the other sections stay as they were, and a
// second write with one folder leaves no key of the other behind.
TEST(WatchSettings, FoldersRoundTripBesideTheOtherSections)
{
    const std::string settings = ScratchDir() + "/system.ini";
    std::ofstream(settings) << "[OutPath]\nOutPath=/videos\n[Preview]\nPreview=1\n";
    TWatchFolderSetting camera;
    camera.Folder = "/media/相机";
    camera.Recursive = true;
    camera.SettleSeconds = 3;
    camera.OutputFolder = "/videos/out";
    camera.After = TAfterConvert::Move;
    camera.MoveFolder = "/media/done=old";
    camera.Settings.FormatIndex = 300;
    camera.Settings.OutputExt = ".mp4";
    camera.Settings.VideoFilters = "hflip,negate";
    camera.Settings.VideoBitrate = 768000;
    camera.Settings.TargetSizeMb = 12.5;
    camera.Settings.AudioOnly = true;
    TWatchFolderSetting downloads;
    downloads.Folder = "/home/u/Downloads";
    downloads.OutputFolder = "/videos";
    downloads.After = TAfterConvert::Trash;
    downloads.Settings.FormatIndex = 200;

    ASSERT_TRUE(WriteWatchFolders(settings, {camera, downloads}));
    const auto read = ReadWatchFolders(settings);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_TRUE(read[0] == camera);
    EXPECT_TRUE(read[1] == downloads);
    EXPECT_EQ(IniRead(settings, "OutPath", "OutPath"), "/videos");
    EXPECT_EQ(IniRead(settings, "Preview", "Preview"), "1");

    ASSERT_TRUE(WriteWatchFolders(settings, {downloads}));
    ASSERT_EQ(ReadWatchFolders(settings).size(), 1u);
    EXPECT_TRUE(ReadWatchFolders(settings)[0] == downloads);
    EXPECT_EQ(ReadAll(settings).find("2.Folder"), std::string::npos);
    ASSERT_TRUE(WriteWatchFolders(settings, {}));
    EXPECT_EQ(ReadAll(settings).find(kWatchSection), std::string::npos);
    EXPECT_EQ(IniRead(settings, "Preview", "Preview"), "1");
}

// A hand-edited section: damaged numbers keep their defaults, an entry without a folder and
// an unknown after-word are dropped to what is safe.
TEST(WatchSettings, ADamagedSectionReadsSafely)
{
    const std::string settings = ScratchDir() + "/system.ini";
    std::ofstream(settings) << "[WatchFolders]\nCount=3\n1.Folder=/a\n1.Settle=soon\n"
                               "1.After=burn\n1.Format=x\n2.Recursive=1\n3.Folder=/c\n"
                               "3.VideoBitrate=99999999999999999999\n";
    const auto read = ReadWatchFolders(settings);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].Folder, "/a");
    EXPECT_EQ(read[0].SettleSeconds, 10);
    EXPECT_TRUE(read[0].After == TAfterConvert::Keep);
    EXPECT_EQ(read[0].Settings.FormatIndex, 0);
    EXPECT_EQ(read[1].Folder, "/c");
    EXPECT_EQ(read[1].Settings.VideoBitrate, -1);
}

TEST(WatchSettings, AfterConvertTexts)
{
    struct TCase
    {
        const char *Text;
        bool Valid;
        TAfterConvert After;
        const char *MoveFolder;
    };
    const TCase cases[] = {{"keep", true, TAfterConvert::Keep, ""},
        {"trash", true, TAfterConvert::Trash, ""}, {"move:/x/y", true, TAfterConvert::Move, "/x/y"},
        {"move:", false, TAfterConvert::Keep, ""}, {"Trash", false, TAfterConvert::Keep, ""},
        {"", false, TAfterConvert::Keep, ""}};
    for (const TCase &c : cases) {
        TAfterConvert after = TAfterConvert::Keep;
        std::string folder;
        EXPECT_EQ(ParseAfterConvert(c.Text, after, folder), c.Valid) << c.Text;
        EXPECT_TRUE(after == c.After) << c.Text;
        EXPECT_EQ(folder, c.MoveFolder) << c.Text;
    }
}

// A moved source that meets a name in the folder steps around it; a source that is gone
// says why.
TEST(WatchSettings, AMovedSourceNeverReplacesAFile)
{
    const std::string dir = ScratchDir();
    fs::create_directories(dir + "/done");
    std::ofstream(dir + "/done/a.avi") << "older";
    std::ofstream(dir + "/a.avi") << "newer";
    EXPECT_EQ(ApplyAfterConvert(TAfterConvert::Move, dir + "/done", dir + "/a.avi"), "");
    EXPECT_EQ(ReadAll(dir + "/done/a.avi"), "older");
    EXPECT_EQ(ReadAll(dir + "/done/a(New_1).avi"), "newer");
    EXPECT_NE(ApplyAfterConvert(TAfterConvert::Move, dir + "/done", dir + "/a.avi"), "");
    EXPECT_EQ(ApplyAfterConvert(TAfterConvert::Keep, "", dir + "/gone.avi"), "");
    // A move without its folder chosen keeps the file where it is.
    std::ofstream(dir + "/b.avi") << "b";
    EXPECT_NE(ApplyAfterConvert(TAfterConvert::Move, "", dir + "/b.avi"), "");
    EXPECT_TRUE(fs::exists(dir + "/b.avi"));
}

} // namespace
} // namespace vm::test
