/*
 * Classifies a stream's display matrix as one of eight picture turns, maps each turn to ffmpeg
 * filter name/argument pairs and a readable phrase, and works out where a picture sits inside an
 * output frame. PictureTurnOf finds the matrix in the stream's side data and classifies it.
 * SwapsSides tells whether width and height trade places, and TurnFilters gives the filters to
 * apply, in order. FitPicture keeps the source's display shape inside the frame, letterboxing or
 * pillarboxing it, and can force a 4:3 or 16:9 disc aspect.
 */
#include "FFmpeg/PictureGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numeric>

namespace vm {

TPictureTurn PictureTurnOf(const std::int32_t matrix[9])
{
    // A point (x, y) of the stored picture is shown at (a·x + c·y, b·x + d·y), y downwards.
    const double a = matrix[0];
    const double b = matrix[1];
    const double c = matrix[3];
    const double d = matrix[4];
    // Only magnitudes and signs are compared, so the matrix's fixed-point scale cancels out;
    // whichever pair is larger decides between flips and quarter turns.
    const double diagonal = std::max(std::abs(a), std::abs(d));
    const double across = std::max(std::abs(b), std::abs(c));
    if (diagonal > across) {
        if (a < 0 && d < 0) {
            return TPictureTurn::HalfTurn;
        }
        return a < 0 ? TPictureTurn::MirrorLeftRight
            : d < 0  ? TPictureTurn::MirrorUpDown
                     : TPictureTurn::None;
    }
    // Reached only when across >= diagonal, so this catches ties, such as a diagonal angle or an
    // all-zero matrix.
    if (across <= diagonal) {
        return TPictureTurn::None; // neither: an angle between quarter turns
    }
    // (x, y) goes to (c·y, b·x): the top-left corner moves to where the signs send it.
    if (b > 0) {
        return c > 0 ? TPictureTurn::Transpose : TPictureTurn::Clockwise;
    }
    return c > 0 ? TPictureTurn::Anticlockwise : TPictureTurn::AntiTranspose;
}

TPictureTurn PictureTurnOf(const AVStream &stream)
{
    // The first display matrix with room for nine 32-bit entries wins; a stream without one is
    // left as it is.
    for (int i = 0; i < stream.nb_side_data; ++i) {
        const AVPacketSideData &data = stream.side_data[i];
        if (data.type == AV_PKT_DATA_DISPLAYMATRIX && data.size >= 9 * sizeof(std::int32_t)) {
            return PictureTurnOf(reinterpret_cast<const std::int32_t *>(data.data));
        }
    }
    return TPictureTurn::None;
}

bool SwapsSides(TPictureTurn turn)
{
    return turn == TPictureTurn::Clockwise || turn == TPictureTurn::Anticlockwise
        || turn == TPictureTurn::Transpose || turn == TPictureTurn::AntiTranspose;
}

std::vector<std::pair<std::string, std::string>> TurnFilters(TPictureTurn turn)
{
    switch (turn) {
    case TPictureTurn::Clockwise:
        return {{"transpose", "dir=clock"}};
    case TPictureTurn::Anticlockwise:
        return {{"transpose", "dir=cclock"}};
    case TPictureTurn::Transpose:
        return {{"transpose", "dir=cclock_flip"}};
    case TPictureTurn::AntiTranspose:
        return {{"transpose", "dir=clock_flip"}};
    case TPictureTurn::HalfTurn:
        // A half turn is applied as two flips in a row.
        return {{"hflip", ""}, {"vflip", ""}};
    case TPictureTurn::MirrorLeftRight:
        return {{"hflip", ""}};
    case TPictureTurn::MirrorUpDown:
        return {{"vflip", ""}};
    case TPictureTurn::None:
        break;
    }
    return {};
}

const char *TurnDescription(TPictureTurn turn)
{
    switch (turn) {
    case TPictureTurn::Clockwise:
        return "turned a quarter clockwise";
    case TPictureTurn::Anticlockwise:
        return "turned a quarter anticlockwise";
    case TPictureTurn::Transpose:
        return "mirrored across its diagonal";
    case TPictureTurn::AntiTranspose:
        return "mirrored across its other diagonal";
    case TPictureTurn::HalfTurn:
        return "turned upside down";
    case TPictureTurn::MirrorLeftRight:
        return "mirrored left to right";
    case TPictureTurn::MirrorUpDown:
        return "mirrored top to bottom";
    case TPictureTurn::None:
        break;
    }
    return "left as it is";
}

namespace {

int EvenAtLeastTwo(double size, int limit)
{
    // Rounds to the nearest even number, then clamps into 2..limit: 719.4 gives lround(359.7) =
    // 360, so 720.
    const int even = static_cast<int>(std::lround(size / 2)) * 2;
    return std::clamp(even, 2, std::max(2, limit));
}

// The disc aspect nearest a picture's display aspect (nearest by ratio, not by difference).
AVRational NearestDiscAspect(double source, TDiscAspects disc)
{
    if (disc == daStandard) {
        return {4, 3};
    }
    // Distances are log ratios, so the switch point is the geometric mean of 4/3 and 16/9, about
    // 1.54: a 1.6 source goes to 16:9, a 1.5 source to 4:3.
    const double standard = std::abs(std::log(source * 3.0 / 4.0));
    const double wide = std::abs(std::log(source * 9.0 / 16.0));
    return wide < standard ? AVRational {16, 9} : AVRational {4, 3};
}

// num/den in lowest terms.
AVRational Reduced(std::int64_t num, std::int64_t den)
{
    const std::int64_t divisor = std::gcd(num, den);
    return {static_cast<int>(num / divisor), static_cast<int>(den / divisor)};
}

} // namespace

TPictureFit FitPicture(int width, int height, AVRational sampleAspect, int frameWidth,
    int frameHeight, TDiscAspects disc)
{
    TPictureFit fit;
    fit.FrameWidth = fit.Width = frameWidth;
    fit.FrameHeight = fit.Height = frameHeight;
    if (width <= 0 || height <= 0 || frameWidth <= 0 || frameHeight <= 0) {
        return fit;
    }
    // A missing or non-positive sample aspect is read as square pixels.
    const bool squareSource = sampleAspect.num <= 0 || sampleAspect.den <= 0;
    const double pixel = squareSource ? 1.0 : av_q2d(sampleAspect);
    const double source = width * pixel / height;
    double frameAspect = static_cast<double>(frameWidth) / frameHeight;
    // With no disc constraint and an unchanged size, the picture fills the frame and keeps its own
    // sample aspect.
    if (disc == daAny && frameWidth == width && frameHeight == height) {
        fit.SampleAspect = squareSource ? AVRational {1, 1} : sampleAspect;
        return fit;
    }
    if (disc != daAny) {
        const AVRational aspect = NearestDiscAspect(source, disc);
        frameAspect = av_q2d(aspect);
        // Output pixels are stretched so that the whole frame shows the disc aspect: 16:9 on
        // 720x576 gives 9216/6480, which reduces to 64/45.
        fit.SampleAspect = Reduced(static_cast<std::int64_t>(aspect.num) * frameHeight,
            static_cast<std::int64_t>(aspect.den) * frameWidth);
    }
    // The source's width over its height, counted in the output's pixels.
    const double shape = source / (frameAspect * frameHeight / frameWidth);
    // A source wider than the frame fills its width and loses height; otherwise it fills the
    // height. For example, 1920x1080 with square pixels into 720x576 at 4:3 gives pixel 16/15 and
    // shape 1.667 > 1.25, so the height is 720 / 1.667 = 432.
    if (shape >= static_cast<double>(frameWidth) / frameHeight) {
        fit.Height = EvenAtLeastTwo(frameWidth / shape, frameHeight);
    } else {
        fit.Width = EvenAtLeastTwo(frameHeight * shape, frameWidth);
    }
    // Takes half the gap, rounded down to even: 576 - 432 = 144 gives Top 72.
    fit.Left = (frameWidth - fit.Width) / 2 / 2 * 2;
    fit.Top = (frameHeight - fit.Height) / 2 / 2 * 2;
    return fit;
}

} // namespace vm
