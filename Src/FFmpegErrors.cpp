/*
 * Turns FFmpeg error codes into readable messages: common codes get fixed wording, codes made from
 * a system error number take the system's description, and any other code reads as its number;
 * FormatAvError puts a caller's context in front.
 */
#include "FFmpegErrors.h"

extern "C" {
#include <libavutil/error.h>
}

#include <cerrno>
#include <cstring>

namespace vm {

std::string AvErrorText(int code)
{
    // Several codes share one message, so EILSEQ reads as an unknown format and EINVAL as invalid
    // data.
    switch (code) {
    case AVERROR_PATCHWELCOME:
        return "Not yet implemented in FFmpeg";
    case AVERROR_PROTOCOL_NOT_FOUND:
    case AVERROR(EPROTONOSUPPORT):
        return "Unsupported network protocol";
    case AVERROR_DEMUXER_NOT_FOUND:
    case AVERROR_MUXER_NOT_FOUND:
    case AVERROR(EILSEQ):
        return "Unknown format";
    case AVERROR(EDOM):
        return "Number syntax expected in filename";
    case AVERROR_EOF:
        return "End of file";
    case AVERROR_INVALIDDATA:
    case AVERROR(EINVAL):
        return "Invalid data found when processing input";
    case AVERROR(ENOMEM):
        return "Not enough memory";
    case AVERROR(EIO):
        return "I/O error";
    case AVERROR(ENOENT):
        return "No such file or directory";
    default:
        break;
    }
    // Codes made from a system error number read as the system describes them ("Too many
    // open files", "No space left on device").
    if (code < 0 && -code < 4096) {
        char buffer[256] = "";
        // The text is read through the returned pointer, which need not point into buffer.
        const char *text = ::strerror_r(-code, buffer, sizeof buffer);
        // An empty description or one starting "Unknown error" falls through to the numeric
        // message.
        if (text && *text && std::strncmp(text, "Unknown error", 13) != 0) {
            return text;
        }
    }
    // A positive code such as 1 skips the system lookup and gives "Error number 1 occurred".
    return "Error number " + std::to_string(code) + " occurred";
}

// For example, "Error while filtering the picture" with AVERROR_EOF gives "Error while filtering
// the picture: End of file".
std::string FormatAvError(const std::string &prefix, int code)
{
    return prefix + ": " + AvErrorText(code);
}

} // namespace vm
