/*
 * Checks the parsers that turn option texts into values: integers, floats, booleans, stream maps,
 * frame sizes, aspects, frame rates and FourCC tags. Each parser is called directly. Bad numbers
 * are expected to raise EConvertError with a fixed message, and bad sizes, rates and tags to
 * return false.
 */
#include "FFmpeg/OptionValues.h"
#include "FFmpegErrors.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace vm::options {
namespace {

TEST(OptionValues, NumbersAndTheirErrors)
{
    EXPECT_EQ(ParseInt("42"), 42);
    EXPECT_EQ(ParseInt(" -7"), -7);
    // A leading $ reads the rest as hexadecimal: $1F is 1*16 + 15 = 31.
    EXPECT_EQ(ParseInt("$1F"), 31);
    EXPECT_EQ(ParseInt64("9000000000"), 9000000000LL);
    // 99999999999 is refused too, as it does not fit an int; FAIL is reached only when nothing is
    // thrown.
    for (const char *bad : {"", "12a", "1.5", "abc", "99999999999"}) {
        try {
            ParseInt(bad);
            FAIL() << bad;
        } catch (const EConvertError &e) {
            // The message is compared as a std::string, so EXPECT_EQ compares its text rather than
            // pointers.
            EXPECT_EQ(e.what(), "'" + std::string(bad) + "' is not a valid integer value");
        }
    }
    EXPECT_DOUBLE_EQ(ParseFloat("0.71"), 0.71);
    EXPECT_DOUBLE_EQ(ParseFloat(" 2 "), 2.0);
    try {
        ParseFloat("0,5x");
        FAIL();
    } catch (const EConvertError &e) {
        EXPECT_STREQ(e.what(), "'0,5x' is not a valid floating point value");
    }
    EXPECT_TRUE(ParseBool(""));
    EXPECT_TRUE(ParseBool("no"));
    EXPECT_FALSE(ParseBool("0"));
}

// The separators '.', ':', '-' and ',' are all taken. When no sync pair is given it repeats the
// map, so "2" gives 2,0,2,0.
TEST(OptionValues, MapsReadLikeStrtol)
{
    struct
    {
        const char *Text;
        TParsedMap Map;
    } const cases[] = {
        {"0.1", {0, 1, 0, 1}},
        {"1:0", {1, 0, 1, 0}},
        {"0x1.010", {1, 8, 1, 8}},
        {"0.1:2.3", {0, 1, 2, 3}},
        {"2", {2, 0, 2, 0}},
        {"1-2,0-0", {1, 2, 0, 0}},
    };
    for (const auto &c : cases) {
        const TParsedMap m = ParseMap(c.Text);
        EXPECT_EQ(m.FileIndex, c.Map.FileIndex) << c.Text;
        EXPECT_EQ(m.StreamIndex, c.Map.StreamIndex) << c.Text;
        EXPECT_EQ(m.SyncFileIndex, c.Map.SyncFileIndex) << c.Text;
        EXPECT_EQ(m.SyncStreamIndex, c.Map.SyncStreamIndex) << c.Text;
    }
    EXPECT_EQ(ParseMetaDataMap("1:0"), std::make_pair(1, 0));
    EXPECT_EQ(ParseStreamScale("1:0.5"), std::make_pair(1L, 0.5));
}

TEST(OptionValues, FrameSizesOfTheCatalogueAndAspects)
{
    vm::test::LoadConverterLibraries();
    struct
    {
        const char *Text;
        bool Ok;
        int Width, Height;
    } const sizes[] = {
        {"320*240 (PSP所有固件版本适用)", true, 320, 240},
        {"480*272  (PSP 3.03或更高固件版本适用)", true, 480, 272},
        {"1920*1080  (高清晰HD格式)", true, 1920, 1080},
        {"352x288", true, 352, 288},
        {"hd720", true, 1280, 720},
        {"abc", false, 0, 0},
        {"0*240", false, 0, 0},
        {"320*", false, 0, 0},
    };
    // A size comes from a leading W*H, WxH or a name, and any text after it is ignored; a zero or
    // missing side fails. w and h are checked only on success.
    for (const auto &s : sizes) {
        int w = -1, h = -1;
        EXPECT_EQ(ParseFrameSize(s.Text, w, h), s.Ok) << s.Text;
        if (s.Ok) {
            EXPECT_EQ(w, s.Width) << s.Text;
            EXPECT_EQ(h, s.Height) << s.Text;
        }
    }
    const std::pair<const char *, double> aspects[] = {
        {"16:9", 16.0 / 9},
        {"4:3", 4.0 / 3},
        {"1.7777", 1.7777},
        {"16:0", 0},
        {"abc", 0},
        {"a:3", 0},
        {"-4:3", 0},
        {"0", 0},
    };
    // A zero or negative part, or a part that is not a number, gives 0.
    for (const auto &[text, aspect] : aspects) {
        EXPECT_DOUBLE_EQ(ParseAspect(text), aspect) << text;
    }
    AVRational rate {};
    EXPECT_TRUE(ParseFrameRate("30000/1001", rate));
    EXPECT_EQ(rate.num, 30000);
    EXPECT_TRUE(ParseFrameRate("pal", rate));
    EXPECT_EQ(rate.num, 25);
    EXPECT_FALSE(ParseFrameRate("fast", rate));
    std::uint32_t tag = 0;
    EXPECT_TRUE(ParseFourCC("XVID", tag));
    // The first character goes in the lowest byte.
    EXPECT_EQ(tag, 0x44495658u);
    EXPECT_FALSE(ParseFourCC("XVI", tag));
}

} // namespace
} // namespace vm::options
