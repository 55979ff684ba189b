/*
 * Formats media facts as display text: file sizes in binary units, a codec's name built from
 * FFmpeg's codec tables or, failing that, from the context's own codec name or tag, and media type
 * names.
 */
#include "MediaText.h"

#include "FFmpeg/OptionValues.h"
#include "FFmpegLoader/FFmpegApi.h"
#include "TextFormat.h"

#include <cstdio>
#include <cstring>

namespace vm {

std::string FormatFileSize(std::int64_t bytes)
{
    char text[64];
    const double n = static_cast<double>(bytes);
    // Thresholds are exclusive powers of 1024: 1024 bytes prints "1024 Byte", while 1536 prints
    // "1.50 KB".
    if (bytes > 1073741824) {
        std::snprintf(text, sizeof text, "%.2f GB", n / 1073741824);
    } else if (bytes > 1048576) {
        std::snprintf(text, sizeof text, "%.2f MB", n / 1048576);
    } else if (bytes > 1024) {
        std::snprintf(text, sizeof text, "%.2f KB", n / 1024);
    } else {
        std::snprintf(text, sizeof text, "%d Byte", static_cast<int>(bytes));
    }
    return text;
}

std::string DescribeCodec(const AVCodecContext *codec, bool encoder)
{
    const AVCodec *found = encoder ? ff::avcodec_find_encoder(codec->codec_id)
                                   : ff::avcodec_find_decoder(codec->codec_id);
    if (found) {
        const std::string longName = Trim(found->long_name ? found->long_name : "");
        return longName.empty() ? std::string(found->name)
                                : std::string(found->name) + "(" + longName + ")";
    }
    if (codec->codec_id == AV_CODEC_ID_MPEG2TS) {
        return "mpeg2ts";
    }
    // With no registered codec, the context's own codec name is cut to 32 characters and then
    // trimmed.
    if (codec->codec && codec->codec->name && codec->codec->name[0]) {
        return Trim(std::string(codec->codec->name).substr(0, 32));
    }
    const std::uint32_t tag = codec->codec_tag;
    char text[64];
    const auto byte = [tag](int i) { return static_cast<unsigned char>((tag >> (8 * i)) & 0xFF); };
    // When all four tag bytes are printable ASCII (32 to 126), they are printed lowest byte first,
    // followed by the tag in hex; otherwise only the hex is printed.
    if (byte(0) >= 32 && byte(0) <= 126 && byte(1) >= 32 && byte(1) <= 126 && byte(2) >= 32
        && byte(2) <= 126 && byte(3) >= 32 && byte(3) <= 126) {
        std::snprintf(
            text, sizeof text, "%c%c%c%c / 0x%04X", byte(0), byte(1), byte(2), byte(3), tag);
    } else {
        std::snprintf(text, sizeof text, "0x%04x", tag);
    }
    return text;
}

std::string MediaTypeName(int type)
{
    static const char *const kNames[] = {"Video", "Audio", "Data", "Subtitle", "Attachment"};
    // Indexes kNames directly, so its order must follow the type numbers callers pass.
    return type >= 0 && type <= 4 ? kNames[type] : "Unknown";
}

} // namespace vm
