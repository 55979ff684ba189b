/*
 * Pins the format catalogue and the helpers built on it. The 73 entries lie on four tabs, and each
 * entry's option lists are filled and compared with kExpected for size and preselection.
 * ApplyOptions then turns a window choice into TConversionSettings, and the tests check codecs,
 * names, aspect, volume and clip ranges. The choice starts from those preselections and each case
 * changes it. Later tests pin output-name resolution against files on disk and names other tasks
 * hold, folder-tree placement, the task slot table, the ini settings file and the texts cut from a
 * media report. Tests that touch the disk work in temp folders and point HOME there where defaults
 * derive from it.
 */
#include "catalogue/AddFlow.h"
#include "catalogue/FormatCatalogue.h"
#include "catalogue/OptionLabels.h"
#include "catalogue/OptionLists.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>

namespace vm {
namespace {

// Expected item count and preselected text of one option list.
struct TListExpectation
{
    std::size_t Count;
    const char *Selected;
};

// Per entry: the size and the preselected text of the video encoder, video bit-rate,
// frame-size, frame-rate, audio encoder, audio bit-rate and sample-rate lists.
struct TEntryExpectation
{
    // Catalogue index the row describes; the rows follow tab order 1..24, 100..119, 200..209,
    // 300..318.
    int FormatIndex;
    TListExpectation Lists[7];
};

// One row per catalogue entry, 73 in all, as the size assertion in
// EveryEntryOffersItsListsWithoutRepeats requires before the rows are used. Any change to a list's
// contents or default must be mirrored here.
const TEntryExpectation kExpected[] = {
    // clang-format off
    {1, {{7, "Divx 5 视频压缩器"}, {8, "528 kbps(中等质量)"}, {16, "320*240"}, {12, "25.00"}, {4, "MP3音频编码器"}, {17, "128"}, {6, "44100"}}},
    {2, {{7, "Divx 5 视频压缩器"}, {8, "528 kbps(中等质量)"}, {16, "320*240"}, {12, "25.00"}, {4, "MP3音频编码器"}, {17, "128"}, {6, "44100"}}},
    {3, {{7, "Divx 5 视频压缩器"}, {8, "528 kbps(中等质量)"}, {16, "320*240"}, {12, "25.00"}, {4, "MP3音频编码器"}, {17, "128"}, {6, "44100"}}},
    {4, {{5, "MPEG4视频压缩器"}, {5, "512 kbps(中等质量)"}, {4, "320*240 (PSP所有固件版本适用)"}, {3, "29.97"}, {1, "AAC音频编码器"}, {3, "128"}, {1, "24000"}}},
    {5, {{5, "MPEG4视频压缩器"}, {12, "768 kbps(高质量)"}, {7, "720*480  (标清SD格式)"}, {7, "29.97"}, {1, "AAC音频编码器"}, {3, "128"}, {4, "48000"}}},
    {6, {{5, "MPEG4视频压缩器"}, {9, "600 kbps (中等质量)"}, {7, "320*240"}, {9, "25"}, {1, "AAC音频编码器"}, {3, "128"}, {4, "48000"}}},
    {7, {{5, "MPEG4视频压缩器"}, {9, "600 kbps (中等质量)"}, {7, "320*240"}, {9, "25"}, {1, "AAC音频编码器"}, {3, "128"}, {4, "48000"}}},
    {8, {{5, "MPEG4视频压缩器"}, {9, "600 kbps (中等质量)"}, {7, "320*240"}, {9, "25"}, {1, "AAC音频编码器"}, {3, "128"}, {4, "48000"}}},
    {9, {{5, "MPEG4视频压缩器"}, {9, "600 kbps (中等质量)"}, {7, "320*240"}, {9, "25"}, {1, "AAC音频编码器"}, {3, "128"}, {4, "48000"}}},
    {10, {{5, "MPEG4视频压缩器"}, {11, "600 kbps (中等质量)"}, {7, "320*240"}, {9, "25"}, {4, "MP3音频编码器"}, {17, "128"}, {6, "44100"}}},
    {11, {{5, "H264/AVC高清视频压缩器"}, {9, "600 kbps (中等质量)"}, {7, "320*240"}, {9, "25"}, {4, "MP3音频编码器"}, {9, "128"}, {2, "48000"}}},
    {12, {{5, "MPEG4视频压缩器"}, {11, "600 kbps (中等质量)"}, {7, "320*240"}, {9, "25"}, {4, "MP3音频编码器"}, {17, "128"}, {6, "44100"}}},
    {13, {{1, "FLASH格式视频压缩器"}, {8, "528 kbps(中等质量)"}, {16, "320*240"}, {12, "25.00"}, {4, "MP3音频编码器"}, {17, "128"}, {3, "22050"}}},
    {14, {{1, "FLV格式视频压缩器"}, {8, "528 kbps(中等质量)"}, {16, "320*240"}, {12, "25.00"}, {4, "MP3音频编码器"}, {17, "128"}, {3, "22050"}}},
    {15, {{2, "RM视频压缩器1"}, {8, "528 kbps(中等质量)"}, {16, "保持原分辨率"}, {12, "保持原帧速率"}, {1, "自动音频编码器"}, {1, "自动音频比特率"}, {1, "自动音频采样率"}}},
    {16, {{5, "MPEG4视频压缩器"}, {8, "528 kbps(中等质量)"}, {16, "320*240"}, {12, "25.00"}, {4, "MP3音频编码器"}, {17, "128"}, {3, "22050"}}},
    {17, {{1, "QuickTime视频压缩器"}, {8, "528 kbps(中等质量)"}, {16, "320*240"}, {12, "25.00"}, {4, "AAC音频编码器"}, {17, "128"}, {4, "22050"}}},
    {18, {{1, "MPEG视频压缩器"}, {8, "528 kbps(中等质量)"}, {16, "320*240"}, {11, "25.00"}, {5, "MP2音频编码器"}, {17, "128"}, {5, "44100"}}},
    {19, {{2, "PAL_DVD视频压缩器"}, {8, "528 kbps(中等质量)"}, {16, "320*240"}, {12, "25.00"}, {4, "AC3音频编码器"}, {17, "128"}, {4, "44100"}}},
    {20, {{2, "PAL_SVCD视频压缩器"}, {8, "528 kbps(中等质量)"}, {16, "320*240"}, {12, "25.00"}, {5, "MP2音频编码器"}, {17, "128"}, {4, "48000"}}},
    {21, {{2, "PAL_VCD视频压缩器"}, {8, "528 kbps(中等质量)"}, {16, "320*240"}, {12, "25.00"}, {5, "MP2音频编码器"}, {17, "128"}, {4, "48000"}}},
    {22, {{1, "WMV视频压缩器"}, {8, "528 kbps(中等质量)"}, {16, "320*240"}, {12, "25.00"}, {1, "WMV音频编码器"}, {17, "128"}, {4, "48000"}}},
    {23, {{1, "ASF视频压缩器"}, {8, "528 kbps(中等质量)"}, {16, "320*240"}, {12, "25.00"}, {2, "ASF音频编码器1"}, {17, "128"}, {4, "48000"}}},
    {24, {{1, "Mjpeg 视频压缩器"}, {15, "3000 kbps(高质量)"}, {16, "320*240"}, {12, "保持原帧速率"}, {1, "MP3音频编码器"}, {17, "128"}, {6, "44100"}}},
    {100, {{6, "Divx 5 视频压缩器"}, {11, "1000 kbps(高质量)"}, {25, "保持原分辨率"}, {12, "25.00"}, {4, "AAC音频编码器"}, {17, "128"}, {6, "44100"}}},
    {101, {{6, "H264/AVC高清视频压缩器"}, {11, "1600 kbps(极高质量)"}, {25, "保持原分辨率"}, {12, "保持原帧速率"}, {4, "AAC音频编码器"}, {17, "192"}, {6, "48000"}}},
    {102, {{5, "MPEG4视频压缩器"}, {13, "1000 kbps (很高质量)"}, {25, "704*480"}, {9, "25"}, {4, "MP3音频编码器"}, {17, "128"}, {6, "44100"}}},
    {103, {{6, "MPEG4 视频压缩器"}, {11, "1200 kbps(很高质量)"}, {25, "保持原分辨率"}, {12, "25.00"}, {4, "MP3音频编码器"}, {17, "128"}, {6, "44100"}}},
    {104, {{5, "MPEG4视频压缩器"}, {13, "1200 kbps (很高质量)"}, {25, "1024*768"}, {9, "25"}, {4, "AAC音频编码器"}, {17, "128"}, {6, "44100"}}},
    {105, {{5, "MPEG4视频压缩器"}, {10, "1800 kbps(极高质量)"}, {25, "1920*1080"}, {9, "29.97"}, {4, "MP3音频编码器"}, {17, "128"}, {6, "44100"}}},
    {106, {{1, "QuickTime视频压缩器"}, {11, "1000 kbps(高质量)"}, {25, "保持原分辨率"}, {12, "保持原帧速率"}, {2, "AAC音频编码器"}, {17, "128"}, {4, "22050"}}},
    {107, {{5, "MPEG4视频压缩器"}, {10, "1200 kbps(很高质量)"}, {25, "保持原分辨率"}, {12, "保持原帧速率"}, {4, "AAC音频编码器"}, {17, "128"}, {3, "22050"}}},
    {108, {{6, "H264/AVC高清视频压缩器"}, {11, "1600 kbps(极高质量)"}, {25, "保持原分辨率"}, {12, "保持原帧速率"}, {4, "AAC音频编码器"}, {17, "128"}, {6, "44100"}}},
    {109, {{5, "MPEG4视频压缩器"}, {13, "1200 kbps (很高质量)"}, {25, "保持原分辨率"}, {9, "25"}, {4, "MP3音频编码器"}, {17, "128"}, {6, "44100"}}},
    {110, {{6, "XviD 视频压缩器1"}, {11, "1800 kbps(极高质量)"}, {25, "1280*1024"}, {12, "30.00"}, {4, "MP3音频编码器"}, {17, "128"}, {6, "44100"}}},
    {111, {{5, "H264/AVC高清视频压缩器"}, {13, "1200 kbps (很高质量)"}, {25, "1024*768"}, {9, "25"}, {4, "AAC音频编码器"}, {17, "128"}, {6, "44100"}}},
    {112, {{5, "MPEG4视频压缩器"}, {13, "1200 kbps (很高质量)"}, {25, "1024*768"}, {9, "25"}, {4, "MP3音频编码器"}, {17, "128"}, {6, "44100"}}},
    {113, {{5, "H264/AVC高清视频压缩器"}, {14, "1800 kbps(极高质量)"}, {25, "1920*1080"}, {9, "30"}, {4, "AAC音频编码器"}, {17, "128"}, {6, "44100"}}},
    {114, {{6, "Divx 5 视频压缩器"}, {11, "1600 kbps(极高质量)"}, {25, "1920*1080"}, {12, "29.97"}, {4, "AAC音频编码器"}, {17, "128"}, {6, "44100"}}},
    {115, {{6, "MPEG4 视频压缩器"}, {13, "1600 kbps(极高质量)"}, {13, "4096*3112"}, {12, "29.97"}, {4, "AAC音频编码器"}, {17, "128"}, {6, "44100"}}},
    {116, {{5, "MPEG4视频压缩器"}, {13, "1500 kbps (很高质量)"}, {16, "保持原分辨率"}, {9, "25"}, {4, "MP3音频编码器"}, {17, "128"}, {6, "44100"}}},
    {117, {{5, "H264/AVC高清视频压缩器"}, {10, "1600 kbps(极高质量)"}, {11, "1920*1080"}, {12, "保持原帧速率"}, {4, "AAC音频编码器"}, {17, "128"}, {3, "22050"}}},
    {118, {{5, "XviD 视频压缩器1"}, {13, "1200 kbps (很高质量)"}, {25, "1024*768"}, {9, "29.97"}, {4, "AAC音频编码器"}, {17, "128"}, {6, "44100"}}},
    {119, {{7, "XviD 视频压缩器2"}, {11, "1600 kbps(极高质量)"}, {25, "1280*1024"}, {12, "29.97"}, {4, "MP3音频编码器"}, {17, "128"}, {6, "44100"}}},
    {200, {{1, "该格式无视频"}, {1, "无"}, {1, "无"}, {1, "无"}, {1, "MP3音频编码器"}, {17, "128"}, {4, "48000"}}},
    {201, {{1, "该格式无视频"}, {1, "无"}, {1, "无"}, {1, "无"}, {1, "WMA音频编码器"}, {17, "128"}, {4, "48000"}}},
    {202, {{1, "该格式无视频"}, {1, "无"}, {1, "无"}, {1, "无"}, {1, "WAVE音频编码器"}, {17, "128"}, {4, "48000"}}},
    {203, {{1, "该格式无视频"}, {1, "无"}, {1, "无"}, {1, "无"}, {1, "AAC音频编码器"}, {17, "128"}, {4, "48000"}}},
    {204, {{1, "该格式无视频"}, {1, "无"}, {1, "无"}, {1, "无"}, {1, "AC3音频编码器"}, {17, "128"}, {4, "48000"}}},
    {205, {{1, "该格式无视频"}, {1, "无"}, {1, "无"}, {1, "无"}, {1, "OGG音频编码器"}, {17, "128"}, {4, "48000"}}},
    {206, {{1, "该格式无视频"}, {1, "无"}, {1, "无"}, {1, "无"}, {1, "MP2音频编码器"}, {17, "128"}, {5, "44100"}}},
    {207, {{1, "该格式无视频"}, {1, "无"}, {1, "无"}, {1, "无"}, {1, "Flac音频编码器"}, {17, "128"}, {4, "48000"}}},
    {208, {{1, "该格式无视频"}, {1, "无"}, {1, "无"}, {1, "无"}, {1, "RM音频编码器"}, {17, "128"}, {4, "48000"}}},
    {209, {{1, "该格式无视频"}, {1, "无"}, {1, "无"}, {1, "无"}, {1, "AMR音频编码器"}, {8, "7.4"}, {1, "8000"}}},
    {300, {{7, "Divx 5 视频压缩器"}, {8, "528 kbps(中等质量)"}, {16, "640*480"}, {12, "25.00"}, {4, "MP3音频编码器"}, {17, "128"}, {6, "44100"}}},
    {301, {{1, "MPEG视频压缩器"}, {8, "528 kbps(中等质量)"}, {16, "640*480"}, {11, "25.00"}, {5, "MP2音频编码器"}, {17, "128"}, {5, "44100"}}},
    {302, {{7, "H264/AVC高清视频压缩器"}, {8, "816 kbps(高质量)"}, {16, "640*480"}, {12, "25.00"}, {4, "MP3音频编码器"}, {17, "128"}, {6, "44100"}}},
    {303, {{7, "Divx 5 视频压缩器"}, {8, "816 kbps(高质量)"}, {16, "640*480"}, {12, "25.00"}, {4, "MP3音频编码器"}, {17, "128"}, {6, "44100"}}},
    {304, {{7, "XviD 视频压缩器1"}, {8, "528 kbps(中等质量)"}, {16, "640*480"}, {12, "25.00"}, {4, "MP3音频编码器"}, {17, "128"}, {6, "44100"}}},
    {305, {{7, "XviD 视频压缩器2"}, {8, "528 kbps(中等质量)"}, {16, "640*480"}, {12, "25.00"}, {4, "MP3音频编码器"}, {17, "128"}, {6, "44100"}}},
    {306, {{6, "MPEG4视频压缩器"}, {11, "600 kbps (中等质量)"}, {16, "640*480"}, {9, "25"}, {4, "MP3音频编码器"}, {17, "128"}, {6, "44100"}}},
    {307, {{6, "MPEG4视频压缩器"}, {11, "528 kbps (中等质量)"}, {7, "320*240"}, {9, "25"}, {4, "MP3音频编码器"}, {17, "128"}, {6, "44100"}}},
    {308, {{1, "MPEG视频压缩器"}, {8, "528 kbps(中等质量)"}, {16, "320*240"}, {11, "25.00"}, {5, "MP2音频编码器"}, {17, "128"}, {5, "44100"}}},
    {309, {{1, "MPEG2视频压缩器"}, {8, "528 kbps(中等质量)"}, {16, "320*240"}, {11, "30.00"}, {5, "MP2音频编码器"}, {17, "128"}, {5, "44100"}}},
    {310, {{7, "Divx 视频压缩器"}, {8, "528 kbps(中等质量)"}, {16, "320*240"}, {12, "25.00"}, {4, "MP3音频编码器"}, {17, "128"}, {6, "44100"}}},
    {311, {{1, "QuickTime视频压缩器"}, {8, "528 kbps(中等质量)"}, {16, "320*240"}, {12, "25.00"}, {4, "AAC音频编码器"}, {17, "128"}, {4, "22050"}}},
    {312, {{1, "FLV格式视频压缩器"}, {8, "528 kbps(中等质量)"}, {16, "320*240"}, {12, "25.00"}, {4, "MP3音频编码器"}, {17, "128"}, {3, "22050"}}},
    {313, {{1, "FLASH格式视频压缩器"}, {8, "528 kbps(中等质量)"}, {16, "320*240"}, {12, "25.00"}, {4, "MP3音频编码器"}, {17, "128"}, {3, "22050"}}},
    {314, {{1, "WMV视频压缩器"}, {8, "528 kbps(中等质量)"}, {16, "320*240"}, {12, "25.00"}, {1, "WMV音频编码器"}, {17, "128"}, {4, "48000"}}},
    {315, {{1, "ASF视频压缩器"}, {8, "528 kbps(中等质量)"}, {16, "320*240"}, {12, "25.00"}, {2, "ASF音频编码器1"}, {17, "128"}, {4, "48000"}}},
    {316, {{1, "该格式无视频"}, {1, "无"}, {1, "无"}, {1, "无"}, {1, "MP3音频编码器"}, {17, "128"}, {4, "48000"}}},
    {317, {{1, "该格式无视频"}, {1, "无"}, {1, "无"}, {1, "无"}, {1, "WMA音频编码器"}, {17, "128"}, {4, "48000"}}},
    {318, {{1, "该格式无视频"}, {1, "无"}, {1, "无"}, {1, "无"}, {1, "WAVE音频编码器"}, {17, "128"}, {4, "48000"}}},
    // clang-format on
};

TEST(Catalogue, SeventyThreeEntriesOnFourTabs)
{
    // The four tabs hold 19+20+24+10 = 73 entries.
    EXPECT_EQ(CatalogueEntries().size(), 73u);
    const std::pair<int, std::size_t> tabs[] = {{300, 19}, {100, 20}, {1, 24}, {200, 10}};
    for (const auto &[base, count] : tabs) {
        const auto entries = EntriesOfTab(base);
        ASSERT_EQ(entries.size(), count) << base;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            // Entries within a tab are contiguous and ordered: the i-th entry of tab 300 is 300+i,
            // so that tab ends at 318.
            EXPECT_EQ(entries[i]->FormatIndex, base + static_cast<int>(i));
        }
    }
    const TCatalogueEntry *tv = FindCatalogueEntry(9);
    ASSERT_NE(tv, nullptr);
    EXPECT_STREQ(tv->Name, "Apple(苹果) TV MP4视频");
    EXPECT_STREQ(tv->Extension, ".mp4");
    // An entry's label can differ from its extension: ".ipod.mp4" against ".mp4".
    EXPECT_STREQ(tv->Label, ".ipod.mp4");
    // 25 and 210 lie just past the ends of tabs 1 and 200, so lookups outside a tab give null.
    EXPECT_EQ(FindCatalogueEntry(25), nullptr);
    EXPECT_EQ(FindCatalogueEntry(210), nullptr);
    EXPECT_TRUE(FindCatalogueEntry(316)->AudioOnly);
    EXPECT_STREQ(FindCatalogueEntry(19)->Target, "dvd");
    EXPECT_STREQ(FindCatalogueEntry(106)->Container, "mov");
}

TEST(Catalogue, EveryEntryOffersItsListsWithoutRepeats)
{
    // Guards that kExpected has a row for every entry before the loop relies on it.
    ASSERT_EQ(std::size(kExpected), 73u);
    for (const TEntryExpectation &e : kExpected) {
        const TOptionListSet lists = FillOptionLists(e.FormatIndex);
        const TChoiceList *seven[] = {&lists.VideoCodec, &lists.VideoBitrate, &lists.FrameSize,
            &lists.FrameRate, &lists.AudioCodec, &lists.AudioBitrate, &lists.SampleRate};
        for (int i = 0; i < 7; ++i) {
            // The messages name the entry and the list position 0..6, in the order of
            // TEntryExpectation's comment.
            EXPECT_EQ(seven[i]->Items.size(), e.Lists[i].Count) << e.FormatIndex << " list " << i;
            EXPECT_EQ(seven[i]->SelectedText(), e.Lists[i].Selected)
                << e.FormatIndex << " list " << i;
        }
        // Ten lists must hold distinct items: the seven plus aspect, volume and channels. The set
        // would be smaller than the list if any item repeated.
        for (const TChoiceList *list : {seven[0], seven[1], seven[2], seven[3], seven[4], seven[5],
                 seven[6], &lists.Aspect, &lists.Volume, &lists.Channels}) {
            const std::set<std::string> distinct(list->Items.begin(), list->Items.end());
            EXPECT_EQ(distinct.size(), list->Items.size()) << e.FormatIndex;
        }
        // Every entry gets the same 28-item volume list, preselecting the unchanged volume.
        EXPECT_EQ(lists.Volume.Items.size(), 28u);
        EXPECT_EQ(lists.Volume.SelectedText(), "音量保持不变");
        // Video entries keep the source's shape; a disc's aspect stays the target's choice.
        const bool audio = FindCatalogueEntry(e.FormatIndex)->AudioOnly;
        // An entry with a non-empty Target counts as a disc here.
        const bool disc = FindCatalogueEntry(e.FormatIndex)->Target[0] != '\0';
        EXPECT_EQ(lists.Aspect.SelectedText(),
            audio      ? "无"
                : disc ? "普通视频4:3模式"
                       : "保持原画面比例")
            << e.FormatIndex;
        if (!audio) {
            EXPECT_EQ(lists.Aspect.Items,
                TTextList({"普通视频4:3模式", "宽屏视频16:9模式", "保持原画面比例"}))
                << e.FormatIndex;
        }
        // Only entry 209 offers a single channel choice; every other entry offers two.
        EXPECT_EQ(lists.Channels.Items.size(), e.FormatIndex == 209 ? 1u : 2u);
    }
    // 500 is not in the catalogue, so its video encoder list comes back empty.
    EXPECT_TRUE(FillOptionLists(500).VideoCodec.Items.empty());
}

TEST(Catalogue, VideoEncoderPicksChangeTheirLists)
{
    // Entry 1 starts with Divx 5 at 528 kbps. Picking Mjpeg swaps in a 15-item bitrate list at
    // 3000 kbps, the same as entry 24's preselection, and picking Divx 5 again restores 528 kbps.
    TOptionListSet lists = FillOptionLists(1);
    UpdateForVideoCodec(1, "Mjpeg 视频压缩器", lists);
    EXPECT_EQ(lists.VideoBitrate.Items.size(), 15u);
    EXPECT_EQ(lists.VideoBitrate.SelectedText(), "3000 kbps(高质量)");
    UpdateForVideoCodec(1, "Divx 5 视频压缩器", lists);
    EXPECT_EQ(lists.VideoBitrate.SelectedText(), "528 kbps(中等质量)");

    // On entry 300 the same Mjpeg pick leaves the 8-item bitrate list, so the swap depends on the
    // entry as well as the encoder.
    TOptionListSet same = FillOptionLists(300);
    UpdateForVideoCodec(300, "Mjpeg 视频压缩器", same);
    EXPECT_EQ(same.VideoBitrate.Items.size(), 8u);

    // Entry 100 keeps the source resolution by default. A Divx pick narrows the frame sizes to 4
    // items with 176*144; XviD 1 widens them to 11 and still selects 176*144.
    lists = FillOptionLists(100);
    EXPECT_EQ(lists.FrameSize.SelectedText(), "保持原分辨率");
    UpdateForVideoCodec(100, "Divx 视频压缩器", lists);
    EXPECT_EQ(lists.FrameSize.Items.size(), 4u);
    EXPECT_EQ(lists.FrameSize.SelectedText(), "176*144");
    UpdateForVideoCodec(100, "H264/AVC高清视频压缩器", lists);
    EXPECT_EQ(lists.FrameSize.Items.size(), 4u) << "another encoder keeps the list";
    UpdateForVideoCodec(100, "XviD 视频压缩器1", lists);
    EXPECT_EQ(lists.FrameSize.Items.size(), 11u);
    EXPECT_EQ(lists.FrameSize.SelectedText(), "176*144");
}

// The choice the options window shows for an entry, as preselected.
TOptionsChoice DefaultChoice(int formatIndex)
{
    // Reads the preselected item of each freshly filled list.
    return ChoiceOfLists(FillOptionLists(formatIndex));
}

TConversionSettings Opened(int formatIndex, TOptionsWindowState &state)
{
    // Settings as an add would open them: a fixed source and the output folder "/out", so the
    // expected outputs are "/out/clip" plus an extension.
    TConversionSettings s;
    s.FormatIndex = formatIndex;
    s.SourceFile = "/videos/clip.avi";
    s.ResetSettings();
    state = PrepareOptionsWindow(s, "/out");
    // Set after PrepareOptionsWindow, so a 95-second source holds for the clip checks in
    // ClipRanges.
    state.SourceSeconds = "95";
    return s;
}

TEST(ApplyOptions, AudioPresetDefaults)
{
    TOptionsWindowState state;
    TConversionSettings s = Opened(200, state);
    TOptionsChoice c = DefaultChoice(200);
    // An empty result means the choice was accepted; a rejection returns its message instead.
    EXPECT_EQ(ApplyOptions(s, c, state), "");
    EXPECT_TRUE(s.AudioOnly);
    EXPECT_EQ(s.AudioCodec, "libmp3lame");
    // The "128" preselection becomes 128000 bits per second.
    EXPECT_EQ(s.AudioBitrate, 128000);
    EXPECT_EQ(s.AudioSampleRate, "48000");
    EXPECT_EQ(s.AudioChannels, "2");
    // 256 is the value of the unchanged-volume label, which every entry preselects.
    EXPECT_EQ(s.Volume, "256");
    EXPECT_EQ(s.VideoCodec, "");
    EXPECT_EQ(s.VideoBitrate, -1000);
    EXPECT_EQ(s.OutputFile, "/out/clip.mp3");
    EXPECT_EQ(s.ClipStart, 0);
    // A length of -1 with cmWhole keeps the whole file.
    EXPECT_EQ(s.ClipLength, -1);
    EXPECT_EQ(s.ClipMode, cmWhole);

    Opened(4, state);
    // Entry 4's output file takes the plain ".mp4" extension, while OutputExt keeps the ".psp.mp4"
    // label.
    TConversionSettings psp = Opened(4, state);
    EXPECT_EQ(psp.OutputFile, "/out/clip.mp4");
    EXPECT_EQ(psp.OutputExt, ".psp.mp4");
}

// What a preset with the window's preselection, changed by a case's picks, becomes. Fields a
// case leaves empty (or unset) are not its point.
TEST(ApplyOptions, PresetsAndPicksBecomeSettings)
{
    // Pick edits the default choice. A null text or an empty optional leaves that field unchecked.
    struct TCase
    {
        const char *Name;
        int FormatIndex;
        std::function<void(TOptionsChoice &)> Pick;
        const char *VideoCodec, *VideoTag, *VideoFilters, *AudioCodec;
        std::optional<int> VideoBitrate, AudioBitrate;
        const char *Target, *VideoNorm, *Volume, *OutputFile;
    };
    const auto none = [](TOptionsChoice &) {};
    // Entry 19's defaults give an empty video codec, AC3 audio and the PAL norm, which is inserted
    // as "_PAL" before ".mpg". An AAC pick on the same entry still yields AC3. On entry 20,
    // picking the label that doubles the volume gives 512, twice 256.
    const TCase cases[] = {
        {"a DVD is renamed by its norm and carries AC3", 19, none, "", nullptr, nullptr, "ac3",
            -1000, -1000, "dvd", "PAL", "256", "/out/clip_PAL.mpg"},
        {"a DVD's AAC pick becomes AC3", 19,
            [](TOptionsChoice &c) { c.AudioCodec = "AAC音频编码器"; }, nullptr, nullptr, nullptr,
            "ac3", {}, {}, "dvd", nullptr, nullptr, nullptr},
        {"a louder SVCD with MPEG-1 Layer II", 20,
            [](TOptionsChoice &c) { c.Volume = "音量增加1倍"; }, nullptr, nullptr, nullptr, "mp2",
            {}, {}, "svcd", nullptr, "512", nullptr},
        {"a VCD with MPEG-1 Layer II", 21, none, nullptr, nullptr, nullptr, "mp2", {}, {}, "vcd",
            nullptr, nullptr, nullptr},
        {"XviD label 1 is the built-in encoder tagged XVID, flipped and negated", 300,
            [](TOptionsChoice &c) {
                // All three flags set: the filters come out comma-joined in the order hflip,
                // vflip, negate.
                c.VideoCodec = "XviD 视频压缩器1";
                c.HFlip = c.VFlip = c.Negate = true;
            },
            "mpeg4", "XVID", "hflip,vflip,negate", nullptr, {}, {}, nullptr, nullptr, nullptr,
            nullptr},
        {"XviD label 2 is libxvid", 300,
            [](TOptionsChoice &c) {
                // Without hflip the filter text starts at vflip; this label maps to libxvid with
                // no tag.
                c.VideoCodec = "XviD 视频压缩器2";
                c.VFlip = c.Negate = true;
            },
            "libxvid", "", "vflip,negate", nullptr, {}, {}, nullptr, nullptr, nullptr, nullptr},
        {"the MPEG-2 label names the MPEG-2 encoder", 309, none, "mpeg2video", nullptr, nullptr,
            nullptr, {}, {}, nullptr, nullptr, nullptr, nullptr},
        {"AMR's bit rate in kbps with decimals", 209,
            [](TOptionsChoice &c) { c.AudioBitrate = "7.95"; }, nullptr, nullptr, nullptr,
            "libopencore_amrnb", {}, 7950, nullptr, nullptr, nullptr, nullptr},
    };
    // Compares only when the case names a value.
    const auto expectText
        = [](const std::string &actual, const char *expected, const char *field, const char *name) {
              if (expected) {
                  EXPECT_EQ(actual, expected) << name << ": " << field;
              }
          };
    for (const TCase &c : cases) {
        TOptionsWindowState state;
        TConversionSettings s = Opened(c.FormatIndex, state);
        TOptionsChoice choice = DefaultChoice(c.FormatIndex);
        c.Pick(choice);
        // ASSERT: a non-empty result is an error text, and the later fields would mean nothing.
        ASSERT_EQ(ApplyOptions(s, choice, state), "") << c.Name;
        expectText(s.VideoCodec, c.VideoCodec, "video codec", c.Name);
        expectText(s.VideoTag, c.VideoTag, "video tag", c.Name);
        expectText(s.VideoFilters, c.VideoFilters, "video filters", c.Name);
        expectText(s.AudioCodec, c.AudioCodec, "audio codec", c.Name);
        expectText(s.Target, c.Target, "target", c.Name);
        expectText(s.VideoNorm, c.VideoNorm, "norm", c.Name);
        expectText(s.Volume, c.Volume, "volume", c.Name);
        expectText(s.OutputFile, c.OutputFile, "output file", c.Name);
        if (c.VideoBitrate) {
            EXPECT_EQ(s.VideoBitrate, *c.VideoBitrate) << c.Name;
        }
        if (c.AudioBitrate) {
            EXPECT_EQ(s.AudioBitrate, *c.AudioBitrate) << c.Name;
        }
    }
}

// Each picture mode becomes the record's aspect text; a disc's is the target's to choose.
TEST(ApplyOptions, PictureModes)
{
    const struct
    {
        // A null Mode keeps the preselection.
        int FormatIndex;
        const char *Mode;
        const char *Aspect;
    } cases[] = {
        {111, nullptr, "source"},
        {300, nullptr, "source"},
        {300, "普通视频4:3模式", "4:3"},
        {111, "宽屏视频16:9模式", "16:9"},
        {106, "保持原画面比例", "source"},
        {19, nullptr, ""},
        {19, "宽屏视频16:9模式", ""},
        {200, nullptr, ""},
    };
    for (const auto &c : cases) {
        TOptionsWindowState state;
        TConversionSettings s = Opened(c.FormatIndex, state);
        TOptionsChoice choice = DefaultChoice(c.FormatIndex);
        if (c.Mode) {
            choice.Aspect = c.Mode;
        }
        ASSERT_EQ(ApplyOptions(s, choice, state), "");
        // The settings and the output record built from them must carry the same aspect text. It
        // is "source", "4:3" or "16:9", and it is empty for a disc or audio entry whatever mode
        // was picked.
        EXPECT_EQ(s.AspectRatio, c.Aspect) << c.FormatIndex << " " << choice.Aspect;
        EXPECT_EQ(MakeOutputRecord(s, s.OutputFile, true).FrameAspectRatio, c.Aspect)
            << c.FormatIndex << " " << choice.Aspect;
    }
}

TEST(ApplyOptions, VolumeLabels)
{
    // Each value is 256 times the resulting level: 0 for silence, 26 for 25.6 (a tenth of 256),
    // 640 for 2.5 and 2048 for 8.
    const std::pair<const char *, const char *> volumes[] = {
        {"无声音", "0"}, {"音量降低90%", "26"}, {"音量增加1.5倍", "640"}, {"音量增加7倍", "2048"}};
    for (const auto &[label, value] : volumes) {
        EXPECT_EQ(VolumeOfLabel(label), value);
    }
}

TEST(ApplyOptions, ClipRanges)
{
    TOptionsWindowState state;
    TConversionSettings s = Opened(300, state);
    TOptionsChoice c = DefaultChoice(300);
    // A clip with start and stop both at 00:00:00 is rejected because the start must come before
    // the stop. ClipLength stays -1, so a failed apply leaves the settings unchanged.
    c.Clip = true;
    c.StartHour = c.StartMin = c.StartSec = "00";
    c.StopHour = c.StopMin = c.StopSec = "00";
    EXPECT_EQ(ApplyOptions(s, c, state), "截取时间设置错误，不允许起始时间大于等于停止时间！");
    EXPECT_EQ(s.ClipLength, -1);

    // A stop of 00:01:36 is 96 s, past the 95-second source. At 00:01:35, exactly 95 s, the choice
    // passes with a length of 95000 ms from start 0.
    c.StopMin = "01";
    c.StopSec = "36";
    EXPECT_EQ(ApplyOptions(s, c, state), "截取时间设置错误，不允许停止时间大于时间长度！");
    c.StopSec = "35";
    EXPECT_EQ(ApplyOptions(s, c, state), "");
    EXPECT_EQ(s.ClipStart, 0);
    EXPECT_EQ(s.ClipLength, 95000);
    EXPECT_EQ(s.ClipMode, cmRange);

    // A start at 10 s gives ClipStart 10000. The empty stop hour is read as 00 and written back
    // into the choice.
    c.StartSec = "10";
    c.StopHour = "";
    EXPECT_EQ(ApplyOptions(s, c, state), "");
    EXPECT_EQ(c.StopHour, "00") << "an empty field counts as 00 and shows it";
    EXPECT_EQ(s.ClipStart, 10000);

    // With a 3600 s source, 00:01:00 to 00:02:30 gives a start of 60000 and a length of 150 - 60 =
    // 90 s, or 90000 ms.
    state.SourceSeconds = "3600";
    c.StartHour = "00";
    c.StartMin = "01";
    c.StartSec = "00";
    c.StopHour = "00";
    c.StopMin = "02";
    c.StopSec = "30";
    EXPECT_EQ(ApplyOptions(s, c, state), "");
    EXPECT_EQ(s.ClipStart, 60000);
    EXPECT_EQ(s.ClipLength, 90000);

    state.SourceSeconds = "";
    EXPECT_EQ(ApplyOptions(s, c, state), "截取时间设置错误，不允许停止时间大于时间长度！")
        << "no known duration: the stop time cannot be checked";
}

} // namespace
} // namespace vm

#include "catalogue/AddFlow.h"
#include "catalogue/SettingsFile.h"
#include "catalogue/SourceFiles.h"
#include "catalogue/TaskSlots.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace vm {
namespace {

// Output names at an add and at a batch start, with "x.mp4" and "x(New_1).mp4" on disk in an
// output folder whose own name has "(New_" in it.
TEST(OutputNames, NoTwoTasksShareAFileAndPlainNamesAreReused)
{
    // A folder per process id whose own name contains "(New_1)", to show that suffix handling
    // touches only the file name.
    const std::string dir = (std::filesystem::temp_directory_path()
        / ("vidmarn-names-" + std::to_string(::getpid())) / "Clips(New_1)")
                                .string();
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/x.mp4") << "old";
    // With x.mp4 and x(New_1).mp4 on disk, the next free name for x is x(New_2).mp4.
    std::ofstream(dir + "/x(New_1).mp4") << "old";
    const std::string x = dir + "/x.mp4";
    const std::set<std::string> none;
    const std::set<std::string> xTaken {x};
    const std::set<std::string> yTaken {dir + "/y.mp4"};
    struct TAddCase
    {
        std::string Name;
        bool Overwrite;
        const std::set<std::string> *Taken;
        std::string Expected;
    };
    // Auto naming skips names that exist on disk. With overwrite, only names another task holds
    // are skipped, so x(New_1).mp4 is accepted even though it exists on disk. y.mp4 is free and is
    // used as given.
    const TAddCase adds[] = {
        {x, false, &none, dir + "/x(New_2).mp4"},
        {x, true, &none, x},
        {x, true, &xTaken, dir + "/x(New_1).mp4"}, // another task's output, never shared
        {dir + "/y.mp4", false, &none, dir + "/y.mp4"},
        {dir + "/y.mp4", true, &yTaken, dir + "/y(New_1).mp4"},
    };
    for (const TAddCase &c : adds) {
        EXPECT_EQ(ResolveOutputName(c.Name, c.Overwrite, *c.Taken), c.Expected)
            << c.Name << (c.Overwrite ? " overwrite" : " auto");
    }
    struct TRebuildCase
    {
        std::string Stored;
        bool Overwrite;
        const std::set<std::string> *Taken;
        std::string Expected;
    };
    // Stored outputs from another folder are rebuilt into dir. A plain stored name is kept even
    // though it exists on disk, while a (New_n) suffix is dropped and the name resolved again:
    // x(New_2) when auto, x with overwrite. Taken names are skipped as at an add, and a name with
    // no extension loses its suffix too.
    const TRebuildCase rebuilds[] = {
        {"/earlier/x.mp4", false, &none, x}, // a plain name is reused
        {"/earlier/x(New_3).mp4", false, &none, dir + "/x(New_2).mp4"},
        {"/earlier/x(New_3).mp4", true, &none, x},
        {"/earlier/x.mp4", false, &xTaken, dir + "/x(New_2).mp4"},
        {"/earlier/x.mp4", true, &xTaken, dir + "/x(New_1).mp4"},
        {"/earlier/Clips(New_1)/z.mp4", false, &none, dir + "/z.mp4"}, // the folder is not cut
        {"/earlier/z(New_1)", false, &none, dir + "/z"},
    };
    for (const TRebuildCase &c : rebuilds) {
        EXPECT_EQ(RebuildOutputName(dir, c.Stored, c.Overwrite, *c.Taken), c.Expected)
            << c.Stored << (c.Overwrite ? " overwrite" : " auto");
        // The same results come out when the folder has a trailing slash.
        EXPECT_EQ(RebuildOutputName(dir + "/", c.Stored, c.Overwrite, *c.Taken), c.Expected);
    }
    // Removes the per-process folder, the parent of dir.
    std::filesystem::remove_all(std::filesystem::path(dir).parent_path());
}

// Where a file found below an added folder lies, and the output folder it goes to.
TEST(FolderTrees, SubfoldersBelowTheAddedFolder)
{
    struct TCase
    {
        const char *Root;
        const char *File;
        const char *Subfolder;
    };
    // The root may end in a slash, and "." and ".." in the file path are resolved. "/in2" is not
    // below "/in" because matching goes by whole path components, and root "/" also works.
    const TCase cases[] = {
        {"/in", "/in/a/b/x.m4a", "a/b"},
        {"/in/", "/in/a/x.m4a", "a"},
        {"/in", "/in/x.m4a", ""},
        {"/in", "/in/./a/../c/x.m4a", "c"},
        {"/in", "/elsewhere/x.m4a", ""}, // not below: straight into the output folder
        {"/in", "/in2/x.m4a", ""},
        {"/", "/a/x.m4a", "a"},
        {"/in", "/in/文件夹 1/x.m4a", "文件夹 1"},
    };
    for (const TCase &c : cases) {
        EXPECT_EQ(SubfolderBelow(c.Root, c.File), c.Subfolder) << c.Root << " " << c.File;
    }
    // TreeFolder joins the output folder and the subfolder. An empty subfolder gives the folder
    // itself, and a trailing slash is not doubled.
    EXPECT_EQ(TreeFolder("/out", ""), "/out");
    EXPECT_EQ(TreeFolder("/out", "a/b"), "/out/a/b");
    EXPECT_EQ(TreeFolder("/out/", "a"), "/out/a");
    // The folder and the source's stem make the name; the third argument contributes only its
    // extension.
    EXPECT_EQ(MultipleOutputName(TreeFolder("/out", "a/b"), "/in/a/b/x.m4a", "/out/ignored.mp3"),
        "/out/a/b/x.mp3");

    // A folder gives its files sorted, each with its subfolder; a file given as a file has none.
    const std::string dir
        = (std::filesystem::path(::testing::TempDir()) / "source-tree").lexically_normal().string();
    // A fresh tree: four .m4a files under in, a text file among them, and a single WAV beside the
    // folder.
    std::filesystem::remove_all(dir);
    for (const char *file :
        {"in/a/b/x.m4a", "in/c/x.m4a", "in/a/y.m4a", "in/x.m4a", "in/a/notes.txt", "single.wav"}) {
        std::filesystem::create_directories(std::filesystem::path(dir + "/" + file).parent_path());
        std::ofstream(dir + "/" + file) << "x";
    }
    std::vector<std::string> missing;
    // A folder, a single file and a path that does not exist. The missing path ends up in missing
    // while the others are still expanded.
    const std::vector<TSourceFile> found
        = ExpandSourceTree({dir + "/in/", dir + "/single.wav", dir + "/gone"}, missing);
    std::vector<std::pair<std::string, std::string>> seen;
    for (const TSourceFile &file : found) {
        // Strips dir and its slash so the comparison works on relative paths. dir is normalized,
        // so it has no trailing slash.
        seen.emplace_back(file.Path.substr(dir.size() + 1), file.Subfolder);
    }
    // Sorted by path, with notes.txt absent. Files from the folder carry their subfolder; the file
    // given directly has none.
    const std::vector<std::pair<std::string, std::string>> expected {{"in/a/b/x.m4a", "a/b"},
        {"in/a/y.m4a", "a"}, {"in/c/x.m4a", "c"}, {"in/x.m4a", ""}, {"single.wav", ""}};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(missing, std::vector<std::string> {dir + "/gone"});
    std::filesystem::remove_all(dir);
}

// Output/KeepFolderTree: on unless "0" is stored.
TEST(FolderTrees, TheKeepFolderTreeSetting)
{
    const std::string dir = ::testing::TempDir() + "/keep-tree";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string ini = dir + "/system.ini";
    // The setting reads true both without a file and for a stored value that is not "0", such as
    // "Error". Writing false stores "0".
    EXPECT_TRUE(ReadKeepFolderTree(ini)) << "no file";
    std::ofstream(ini) << "[Output]\nKeepFolderTree=Error\n";
    EXPECT_TRUE(ReadKeepFolderTree(ini));
    WriteKeepFolderTree(ini, false);
    EXPECT_FALSE(ReadKeepFolderTree(ini));
    EXPECT_EQ(IniRead(ini, "Output", "KeepFolderTree"), "0");
    WriteKeepFolderTree(ini, true);
    EXPECT_TRUE(ReadKeepFolderTree(ini));
}

TEST(TaskSlots, AddRemoveClearKeepTheInvariants)
{
    auto slots = std::make_unique<TTaskSlots>();
    for (const char *name : {"a.avi", "b.avi", "c.avi"}) {
        TInputOptions input;
        input.FileName = name;
        // Three adds fill slots 0, 1 and 2.
        EXPECT_GE(slots->Add(input, TOutputOptions {}), 0);
    }
    // An occupied slot is marked Full and the first free one kong.
    EXPECT_EQ(SlotMarkText((*slots)[2].SlotMark), "Full");
    EXPECT_EQ(SlotMarkText((*slots)[3].SlotMark), "kong");
    TInputOptions below;
    below.FileName = "d.avi";
    // An add with a subfolder returns the next index, 3.
    EXPECT_EQ(slots->Add(below, TOutputOptions {}, "a/b"), 3);
    slots->Swap(2, 3);
    EXPECT_EQ((*slots)[2].Subfolder, "a/b") << "the subfolder moves with its row";
    EXPECT_EQ((*slots)[3].Subfolder, "");
    // Swapped back before the removals.
    slots->Swap(2, 3);
    // Removing 3 and then 1 compacts the table: c moves to slot 1 and slot 2 becomes free.
    slots->Remove(3);
    slots->Remove(1);
    EXPECT_EQ((*slots)[0].Input.FileName, "a.avi");
    EXPECT_EQ((*slots)[1].Input.FileName, "c.avi");
    EXPECT_EQ(SlotMarkText((*slots)[2].SlotMark), "kong");
    // Slot 500 reads as DELETED.
    EXPECT_EQ(SlotMarkText((*slots)[500].SlotMark), "DELETED");
    EXPECT_EQ((*slots)[1].Output.SubtitleLanguage, "") << "the mark stays out of the record";
    // InitSlotTable empties every slot.
    slots->InitSlotTable();
    for (int i = 0; i < TTaskSlots::kSlotCount; ++i) {
        ASSERT_EQ(SlotMarkText((*slots)[i].SlotMark), "kong") << i;
    }
    for (int i = 0; i < TTaskSlots::kSlotCount; ++i) {
        // Each Add takes the lowest free index, so filling all kSlotCount slots returns 0, 1, 2
        // and so on in turn.
        ASSERT_EQ(slots->Add(TInputOptions {}, TOutputOptions {}), i);
    }
    EXPECT_EQ(slots->Add(TInputOptions {}, TOutputOptions {}), -1) << "a full table refuses";
}

TEST(SettingsFile, FirstStartErrorValuesAndOtherKeys)
{
    const std::string dir = ::testing::TempDir() + "/settings-test";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string ini = dir + "/system.ini";
    // HOME points at the temp folder so the default output folder is created there.
    setenv("HOME", dir.c_str(), 1);
    // Without an ini file, the default HOME/Video_Directory is returned, created and stored.
    EXPECT_EQ(ReadOutputFolder(ini), dir + "/Video_Directory");
    EXPECT_TRUE(std::filesystem::is_directory(dir + "/Video_Directory"));
    EXPECT_EQ(IniRead(ini, "OutPath", "OutPath"), dir + "/Video_Directory");
    // A key that was never written reads as "Error".
    EXPECT_EQ(IniRead(ini, "skin", "SetSkin"), "Error");

    // A stored "Error" is replaced by the default, and the other keys keep their values.
    std::ofstream(ini) << "[skin]\nSetSkin=skin17\n[OutPath]\nOutPath=Error\n";
    EXPECT_EQ(ReadOutputFolder(ini), dir + "/Video_Directory");
    EXPECT_EQ(IniRead(ini, "OutPath", "OutPath"), dir + "/Video_Directory");
    EXPECT_EQ(IniRead(ini, "skin", "SetSkin"), "skin17") << "other keys stay";
    IniWrite(ini, "SnapShot", "Picture", "BMP");
    EXPECT_EQ(IniRead(ini, "SnapShot", "Picture"), "BMP");
    // Writing a folder that does not exist leaves the stored value in place.
    WriteOutputFolder(ini, dir + "/missing");
    EXPECT_EQ(IniRead(ini, "OutPath", "OutPath"), dir + "/Video_Directory")
        << "a folder that does not exist is not stored";
}

TEST(SettingsFile, ReadAsIniFilesAreRead)
{
    const std::string dir = ::testing::TempDir() + "/ini-reading";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string ini = dir + "/update.ini";
    // A UTF-8 byte-order mark, CRLF lines, spaces around the key and value, a section name padded
    // with spaces, and a key in another case.
    std::ofstream(ini) << "\xEF\xBB\xBF[Version]\r\n  Number = 1.70 \r\nurl=https://x\r\n"
                       << "[ other ]\nNUMBER=2\n";
    std::string value;
    // Section and key match regardless of case, and the value is trimmed to "1.70".
    EXPECT_EQ(IniLookup(ini, "version", "number", value), TIniLookup::Found);
    EXPECT_EQ(value, "1.70");
    EXPECT_EQ(IniRead(ini, "VERSION", "Url"), "https://x");
    EXPECT_EQ(IniRead(ini, "Other", "number"), "2");
    // The four outcomes tell a missing key, a missing section and an unreadable file apart.
    EXPECT_EQ(IniLookup(ini, "version", "missing", value), TIniLookup::NoKey);
    EXPECT_EQ(IniLookup(ini, "absent", "number", value), TIniLookup::NoSection);
    EXPECT_EQ(IniLookup(dir + "/none.ini", "version", "number", value), TIniLookup::Unreadable);
    // A write finds the key whatever its case and keeps one line for it.
    IniWrite(ini, "VERSION", "NUMBER", "1.80");
    EXPECT_EQ(IniRead(ini, "version", "number"), "1.80");
    std::ifstream in(ini);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The old value is gone, so the write replaced the line rather than adding a second one.
    EXPECT_EQ(text.find("1.70"), std::string::npos) << text;
}

TEST(SettingsFile, SnapshotKeys)
{
    const std::string dir = ::testing::TempDir() + "/snapshot-keys";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string ini = dir + "/system.ini";
    setenv("HOME", dir.c_str(), 1);

    // Missing file, missing value, and texts that are not one of the four types: "BMP", stored.
    struct
    {
        const char *stored; // null: no file
        const char *read;
    } cases[] = {{nullptr, "BMP"}, {"", "BMP"}, {"Error", "BMP"}, {"TIFF", "BMP"}, {"png", "BMP"},
        {"PNG", "PNG"}, {"JPG", "JPG"}, {"GIF", "GIF"}};
    for (const auto &c : cases) {
        // Every case starts from a fresh file, or from none.
        std::filesystem::remove(ini);
        if (c.stored) {
            std::ofstream(ini) << "[SnapShot]\nPicture=" << c.stored << "\n";
        }
        // Only PNG, JPG, GIF and BMP in upper case are kept; "png" fails because the match is
        // case-sensitive. Whatever is read is written back.
        EXPECT_EQ(ReadSnapshotType(ini), c.read) << (c.stored ? c.stored : "no file");
        EXPECT_EQ(IniRead(ini, "SnapShot", "Picture"), c.read) << "written back";
    }

    // The folder: default created and stored when missing, a stored one created.
    std::filesystem::remove(ini);
    const std::string fallback = dir + "/Video_Directory/快照";
    // Without an ini file, the folder defaults to Video_Directory/快照 below HOME, which is created
    // and stored.
    EXPECT_EQ(ResolveSnapshotFolder(ini), fallback);
    EXPECT_TRUE(std::filesystem::is_directory(fallback));
    EXPECT_EQ(IniRead(ini, "SnapShot", "Dir"), fallback);
    WriteSnapshotFolder(ini, dir + "/not-there");
    EXPECT_EQ(IniRead(ini, "SnapShot", "Dir"), fallback) << "only existing folders are stored";
    // Written directly, so the existence check is bypassed; resolving then creates the folder,
    // nested levels included.
    IniWrite(ini, "SnapShot", "Dir", dir + "/pictures/deep");
    EXPECT_EQ(ResolveSnapshotFolder(ini), dir + "/pictures/deep");
    EXPECT_TRUE(std::filesystem::is_directory(dir + "/pictures/deep"));
}

} // namespace
} // namespace vm

#include "catalogue/MediaInfoTexts.h"

namespace vm {
namespace {

// Every channel count has its text, not only mono and stereo.
TEST(MediaInfoTexts, ChannelsText)
{
    // Counts of zero or less give an empty text. 6 and 8 use the surround names; the other counts
    // give the number followed by 声道.
    const std::pair<int, const char *> cases[] = {{-1, ""}, {0, ""}, {1, "单声道"}, {2, "立体声"},
        {3, "3声道"}, {4, "4声道"}, {6, "5.1声道"}, {8, "7.1声道"}, {16, "16声道"}};
    for (const auto &[channels, text] : cases) {
        EXPECT_EQ(ChannelsText(channels), text) << channels;
    }
}

// Reports shaped like the probe's, with the cut texts the window shows.
TEST(MediaInfoTexts, CutsTheReport)
{
    // Head shared by the reports: name, format and size lines, each ending in CRLF.
    const std::string head = "File Name: /m/a.avi\r\nFormat Name: avi\r\nFormat Long Name: AVI\r\n"
                             "File Size: 1.25 MB\r\n";
    struct
    {
        const char *name;
        std::string report;
        // A null video means the report has no video stream.
        const char *duration, *bitRate, *video, *audio;
    } cases[] = {
        {"video then audio",
            head
                + "Duration: 00:03:25.480\r\nStartTime: 0.000000\r\nBit Rate: 1411 kb/s\r\n"
                  "Stream #0: Video: mpeg4, yuv420p, 320x240, StartTime: 0.000000, Duration: "
                  "N/A\r\n"
                  "Stream #1: Audio: mp2, 44100 Hz, StartTime: 0.000000, Duration: N/A\r\n",
            " 00:03:25", " 1411 kb/s", "Video: mpeg4, yuv420p, 320x240", "Audio: mp2, 44100 Hz"},
        {"five-digit rate, audio first",
            head
                + "Duration: 01:00:00.000\r\nStartTime: 0.000000\r\nBit Rate: 12345 kb/s\r\n"
                  "Stream #0: Audio: aac, StartTime: 0.000000, Duration: N/A\r\n"
                  "Stream #1: Video: h264, StartTime: 0.040000, Duration: N/A\r\n",
            " 01:00:00", " 12345 kb/", "Video: h264", "Audio: aac"},
        {"no video, unknown duration",
            head
                + "Duration: N/A\r\nStartTime: 0.000000\r\nBit Rate: 128 kb/s\r\n"
                  "Stream #0: Audio: mp3, StartTime: 0.000000, Duration: N/A\r\n",
            "", " 128 kb/s\r", nullptr, "Audio: mp3"},
        {"empty report", "", "", "", "", ""},
    };
    for (const auto &c : cases) {
        TMediaInfoTexts texts;
        texts.InfoReport = c.report;
        // Fills the cut fields from InfoReport.
        CutReportTexts(texts);
        // The duration keeps its leading space and hh:mm:ss and drops the fraction; "N/A" gives an
        // empty text.
        EXPECT_EQ(texts.InfoDuration, c.duration) << c.name;
        // The bit rate is the 10 characters after "Bit Rate:". " 1411 kb/s" fits exactly, " 12345
        // kb/" loses the s, and " 128 kb/s\r" takes in the CR.
        EXPECT_EQ(texts.InfoBitRate, c.bitRate) << c.name;
        if (c.video) {
            // The video line runs from "Video:" up to the ", StartTime" that follows, whatever
            // order the streams come in.
            EXPECT_EQ(texts.InfoVideoLine, c.video) << c.name;
        } else {
            EXPECT_EQ(texts.InfoVideoLine.compare(0, 9, "File Name"), 0)
                << c.name << ": without the stream the cut starts at the report";
        }
        EXPECT_EQ(texts.InfoAudioLine, c.audio) << c.name;
        if (!c.report.empty()) {
            // The file size keeps its line end.
            EXPECT_EQ(texts.InfoFileSize, " 1.25 MB\r\n") << c.name;
        }
    }
}

} // namespace
} // namespace vm
