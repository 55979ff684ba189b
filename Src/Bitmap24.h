// A 24-bit picture in memory: what the transcoder hands to hooks and previews and what the
// player's snapshots are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vm {

// A 24-bit BGR picture, rows top-down, each row padded to a multiple of 4 bytes.
struct TBitmap24
{
    int Width = 0;
    int Height = 0;
    int Stride = 0;
    std::vector<std::uint8_t> Pixels;

    void Resize(int width, int height)
    {
        Width = width;
        Height = height;
        Stride = (width * 3 + 3) & ~3;
        Pixels.resize(static_cast<std::size_t>(Stride) * static_cast<std::size_t>(height));
    }
};

} // namespace vm
