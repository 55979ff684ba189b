#include "catalogue/TargetSize.h"

#include <gtest/gtest.h>

namespace vm {
namespace {

TConversionSettings VideoSettings(int format, const char *extension)
{
    TConversionSettings s;
    s.FormatIndex = format;
    s.OutputExt = extension;
    s.AudioBitrate = 128000;
    return s;
}

// The rate follows from size, length, sound and container; the refusals name their reason.
TEST(TargetSize, RateAndRefusals)
{
    const TOptionListSet lists = FillOptionLists(300);
    ASSERT_GT(LowestListedBitrate(lists.VideoBitrate), 0);

    TConversionSettings s = VideoSettings(300, ".avi");
    // 10 MB over 100 s: 800 kbit/s in all, 2 % for the AVI container, 128 kbit/s of sound.
    EXPECT_EQ(ApplyTargetSize(s, 10, 100000000, lists), "");
    EXPECT_EQ(s.VideoBitrate, 800000 * 98 / 100 - 128000);

    s = VideoSettings(300, ".avi");
    s.AudioBitrate = -1000; // automatic: counted as 128 kbit/s
    EXPECT_EQ(ApplyTargetSize(s, 10, 100000000, lists), "");
    EXPECT_EQ(s.VideoBitrate, 800000 * 98 / 100 - 128000);

    const struct
    {
        const char *Name;
        double Megabytes;
        std::int64_t LengthUs;
        bool Disc, AudioOnly;
        const char *Refusal;
    } refusals[] = {
        {"too small", 0.5, 100000000, false, false, "目标文件大小太小，这段视频至少需要 "},
        {"unknown length", 10, -1, false, false, "无法得知视频的长度，不能按目标文件大小转换！"},
        {"disc", 10, 100000000, true, false, "光盘格式的码率是固定的，不能设置目标文件大小！"},
        {"audio only", 10, 100000000, false, true, "目标文件大小只适用于视频格式！"},
    };
    for (const auto &r : refusals) {
        s = VideoSettings(300, ".avi");
        s.Target = r.Disc ? "dvd" : "";
        s.AudioOnly = r.AudioOnly;
        EXPECT_EQ(ApplyTargetSize(s, r.Megabytes, r.LengthUs, lists).rfind(r.Refusal, 0), 0u)
            << r.Name;
        EXPECT_EQ(s.VideoBitrate, -1) << r.Name << ": the rate is left alone";
    }
    // The smallest size named works, the next smaller one does not.
    s = VideoSettings(300, ".avi");
    const std::string refusal = ApplyTargetSize(s, 0.5, 100000000, lists);
    const double smallest = std::stod(refusal.substr(refusal.find("需要 ") + 7));
    EXPECT_EQ(ApplyTargetSize(s, smallest, 100000000, lists), "");
    EXPECT_NE(ApplyTargetSize(s, smallest - 0.1, 100000000, lists), "");
}

TEST(TargetSize, LengthAndOverheads)
{
    TConversionSettings s;
    EXPECT_EQ(ConvertedLengthUs(s, 60000000), 60000000);
    s.ClipMode = cmRange;
    s.ClipLength = 15000; // ms
    EXPECT_EQ(ConvertedLengthUs(s, 60000000), 15000000);
    EXPECT_DOUBLE_EQ(ContainerOverhead(".MP4"), ContainerOverhead(".mp4"));
    EXPECT_GT(ContainerOverhead(".mpg"), ContainerOverhead(".mkv"));
    EXPECT_GT(ContainerOverhead(".unknown"), 0);
    // Off unless a size is set.
    TConversionSettings off = VideoSettings(300, ".avi");
    EXPECT_EQ(ApplyTargetSizeFor(off, -1), "");
    EXPECT_EQ(off.VideoBitrate, -1);
}

} // namespace
} // namespace vm
