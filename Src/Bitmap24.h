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
    // FFmpeg's scaler writes its packed rows in whole vector blocks: a row whose width is no
    // multiple of the block (a 360-pixel picture) is written past its end, the last one past
    // the picture. Pixels keeps that many spare bytes after the last row.
    static constexpr std::size_t kScalerSlack = 64;

    int Width = 0;
    int Height = 0;
    int Stride = 0;
    std::vector<std::uint8_t> Pixels; // Stride × Height bytes, then kScalerSlack spare ones

    void Resize(int width, int height)
    {
        Width = width;
        Height = height;
        Stride = (width * 3 + 3) & ~3;
        const std::size_t size
            = static_cast<std::size_t>(Stride) * static_cast<std::size_t>(height);
        Pixels.resize(size == 0 ? 0 : size + kScalerSlack);
    }
};

} // namespace vm
