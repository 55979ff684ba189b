// Turning pictures upright by their display matrix and fitting them into an output's frame.
#include "FFmpeg/PictureGeometry.h"
#include "FFmpeg/TranscodeFixture.h"

#include <gtest/gtest.h>

#include <array>

namespace vm::test {
namespace {

constexpr std::int32_t kOne = 1 << 16; // 1.0 in the matrix's 16.16 entries

// The eight matrices a display can ask for, as FFmpeg's muxers and demuxers write them (a, b,
// c, d of the 2 × 2 part), and what they make of the pictures.
TEST(PictureGeometry, EveryQuarterTurnAndMirrorIsRecognised)
{
    const struct
    {
        std::int32_t A, B, C, D;
        TPictureTurn Turn;
        const char *Filters;
    } cases[] = {
        {kOne, 0, 0, kOne, TPictureTurn::None, ""},
        {0, -kOne, kOne, 0, TPictureTurn::Anticlockwise, "transpose=dir=cclock"}, // rotate=90
        {-kOne, 0, 0, -kOne, TPictureTurn::HalfTurn, "hflip=,vflip="}, // rotate=180
        {0, kOne, -kOne, 0, TPictureTurn::Clockwise, "transpose=dir=clock"}, // rotate=270
        {-kOne, 0, 0, kOne, TPictureTurn::MirrorLeftRight, "hflip="},
        {kOne, 0, 0, -kOne, TPictureTurn::MirrorUpDown, "vflip="},
        {0, kOne, kOne, 0, TPictureTurn::Transpose, "transpose=dir=cclock_flip"},
        {0, -kOne, -kOne, 0, TPictureTurn::AntiTranspose, "transpose=dir=clock_flip"},
        {46341, -46341, 46341, 46341, TPictureTurn::None, ""}, // 45 degrees: not turned
    };
    for (const auto &c : cases) {
        const std::array<std::int32_t, 9> matrix {c.A, c.B, 0, c.C, c.D, 0, 0, 0, 1 << 30};
        const TPictureTurn turn = PictureTurnOf(matrix.data());
        EXPECT_EQ(turn, c.Turn) << c.Filters;
        std::string filters;
        for (const auto &[name, args] : TurnFilters(turn)) {
            filters += (filters.empty() ? "" : ",") + name + "=" + args;
        }
        EXPECT_EQ(filters, c.Filters);
        EXPECT_EQ(SwapsSides(turn), c.A == 0) << c.Filters;
    }
}

// Where a source lands in a frame that keeps its shape: bars above and below a wider source,
// beside a narrower one; a disc takes its aspect nearest the source's.
TEST(PictureGeometry, PicturesFitTheFrameInShape)
{
    const struct
    {
        int Width, Height;
        AVRational Sar;
        int FrameWidth, FrameHeight;
        TDiscAspects Disc;
        int FitWidth, FitHeight, Left, Top;
        AVRational OutSar;
    } cases[] = {
        {640, 360, {1, 1}, 640, 480, daAny, 640, 360, 0, 60, {1, 1}},
        {360, 640, {1, 1}, 1024, 768, daAny, 432, 768, 296, 0, {1, 1}},
        {320, 240, {1, 1}, 1024, 768, daAny, 1024, 768, 0, 0, {1, 1}},
        {574, 240, {1, 1}, 640, 480, daAny, 640, 268, 0, 106, {1, 1}},
        // Anamorphic 16:9 (720x576, 64:45) into a square-pixel frame.
        {720, 576, {64, 45}, 640, 480, daAny, 640, 360, 0, 60, {1, 1}},
        // The frame of the source's own size keeps its pixels.
        {160, 120, {16, 11}, 160, 120, daAny, 160, 120, 0, 0, {16, 11}},
        {1920, 1080, {1, 1}, 720, 576, daStandardOrWide, 720, 576, 0, 0, {64, 45}},
        {574, 240, {1, 1}, 720, 576, daStandardOrWide, 720, 428, 0, 74, {64, 45}},
        {360, 640, {1, 1}, 720, 576, daStandardOrWide, 304, 576, 208, 0, {16, 15}},
        {640, 360, {1, 1}, 352, 288, daStandard, 352, 216, 0, 36, {12, 11}},
    };
    for (const auto &c : cases) {
        const TPictureFit fit
            = FitPicture(c.Width, c.Height, c.Sar, c.FrameWidth, c.FrameHeight, c.Disc);
        SCOPED_TRACE(std::to_string(c.Width) + "x" + std::to_string(c.Height) + " into "
            + std::to_string(c.FrameWidth) + "x" + std::to_string(c.FrameHeight));
        EXPECT_EQ(fit.Width, c.FitWidth);
        EXPECT_EQ(fit.Height, c.FitHeight);
        EXPECT_EQ(fit.Left, c.Left);
        EXPECT_EQ(fit.Top, c.Top);
        EXPECT_EQ(fit.SampleAspect.num, c.OutSar.num);
        EXPECT_EQ(fit.SampleAspect.den, c.OutSar.den);
        EXPECT_EQ(fit.Barred(), c.FitWidth != c.FrameWidth || c.FitHeight != c.FrameHeight);
    }
}

using Turned = Transcode;

// An encoded stream is upright and turns no more; a copied one keeps the source's matrix.
TEST_F(Turned, EncodedPicturesStandUpCopiesKeepTheirTurn)
{
    const std::string encoded
        = Convert("turned90.mp4", {{"vcodec", "mpeg4"}, {"acodec", "copy"}}, "encoded.mp4");
    EXPECT_EQ(Probe(encoded, "stream=width,height", "v:0"), "360\n640");
    EXPECT_EQ(Probe(encoded, "stream_side_data=rotation", "v:0"), "");
    EXPECT_TRUE(log_.Contains("turned a quarter anticlockwise"));

    const std::string copied
        = Convert("turned90.mp4", {{"vcodec", "copy"}, {"acodec", "copy"}}, "copied.mp4");
    EXPECT_EQ(Probe(copied, "stream=width,height", "v:0"), "640\n360");
    EXPECT_EQ(Probe(copied, "stream_side_data=rotation", "v:0"), "90");
}

} // namespace
} // namespace vm::test
