// Texts about media shared by the probe, the windows and the engine's messages.
#pragma once

#include <cstdint>
#include <string>

struct AVCodecContext;

namespace vm {

// "%.2f GB" above 1073741824 bytes, "%.2f MB" above 1048576, "%.2f KB" above 1024, else
// "%d Byte".
std::string FormatFileSize(std::int64_t bytes);

// The codec of a context: "name(long name)" of its encoder or decoder, or a text made from its
// codec name or tag when FFmpeg has no such codec.
std::string DescribeCodec(const AVCodecContext *codec, bool encoder);

// 0 "Video", 1 "Audio", 2 "Data", 3 "Subtitle", 4 "Attachment", anything else "Unknown".
std::string MediaTypeName(int type);

} // namespace vm
