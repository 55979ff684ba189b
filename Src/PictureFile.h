// Writing a 24-bit picture as a GIF file through FFmpeg's GIF encoder and muxer (the colours
// reduced to FFmpeg's 3-3-2 palette). Needs the converter's libraries loaded.
#pragma once

#include "Bitmap24.h"

#include <string>

namespace vm {

// False when the picture is empty or the file cannot be written; no half file stays then.
bool SaveBitmapAsGif(const TBitmap24 &bitmap, const std::string &path);

} // namespace vm
