// The geometry of a converted picture: how a source's pictures are turned upright (its display
// matrix) and how they fit the output's frame (stretched, or kept in shape between bars).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/rational.h>
}

namespace vm {

// What a source's display matrix asks of its pictures before they are shown: one of the
// eight ways a rectangle can be turned and mirrored.
enum class TPictureTurn {
    None,
    Clockwise, // a quarter turn clockwise
    Anticlockwise, // a quarter turn anticlockwise
    HalfTurn,
    MirrorLeftRight,
    MirrorUpDown,
    Transpose, // the top-left to bottom-right diagonal stays
    AntiTranspose, // the top-right to bottom-left diagonal stays
};

// The turn a stream's display matrix describes (None without a matrix, or for one that is not
// a multiple of a quarter turn).
TPictureTurn PictureTurnOf(const AVStream &stream);
// The turn as nine 16.16 fixed-point matrix entries (FFmpeg's display matrix).
TPictureTurn PictureTurnOf(const std::int32_t matrix[9]);
// A quarter turn (or a transposition): the picture's width and height change places.
bool SwapsSides(TPictureTurn turn);
// The filters (name, arguments) that make the pictures upright, in order.
std::vector<std::pair<std::string, std::string>> TurnFilters(TPictureTurn turn);
// A few words for the log ("turned a quarter clockwise").
const char *TurnDescription(TPictureTurn turn);

// How the source's picture fills the output's frame.
enum TPictureShape : int {
    psStretch, // over the whole frame; the frame's aspect is the one asked for
    psKeepSource, // the source's display aspect kept, with black bars where the shapes differ
};

// The display aspects a disc lets a picture have.
enum TDiscAspects : int {
    daAny, // not a disc: any
    daStandard, // 4:3 only (VCD)
    daStandardOrWide, // 4:3 or 16:9 (SVCD, DVD)
};

// Where the source's picture lands in a frame that keeps its shape.
struct TPictureFit
{
    int FrameWidth = 0; // the output's frame
    int FrameHeight = 0;
    int Width = 0; // the scaled picture, in output pixels
    int Height = 0;
    int Left = 0; // its place in the frame (the rest is bars)
    int Top = 0;
    AVRational SampleAspect {1, 1}; // the output's pixel shape
    bool Barred() const { return Width != FrameWidth || Height != FrameHeight; }
};

// The fit of a source picture (size in pixels, sample aspect) into a frame of
// frameWidth × frameHeight. Outside a disc, a frame of the source's own size keeps the
// source's pixels; any other frame gets square pixels. A disc's frame takes the allowed
// display aspect nearest the source's.
TPictureFit FitPicture(int width, int height, AVRational sampleAspect, int frameWidth,
    int frameHeight, TDiscAspects disc);

} // namespace vm
