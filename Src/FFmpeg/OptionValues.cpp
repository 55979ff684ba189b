/*
 * Turns option text into typed values. Integers and floats go through std::from_chars after any
 * sign or hex prefix is stripped, while durations, dates, frame sizes and frame rates go through
 * the libavutil parsers. The map-style values are numbers read by ReadLong, which advances one
 * shared cursor past each number; a single character of any kind is skipped between them.
 * Malformed integers and floats throw EConvertError, and malformed times throw FFmpegException.
 * Sizes, rates and fourccs report failure by returning false, and ParseAspect returns 0 instead,
 * catching the EConvertError of the parsers it reuses.
 */
#include "FFmpeg/OptionValues.h"

#include "FFmpegErrors.h"
#include "FFmpegLoader/FFmpegApi.h"
#include "TextFormat.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>

namespace vm::options {
namespace {

[[noreturn]] void NotAnInteger(const std::string &value)
{
    throw EConvertError("'" + value + "' is not a valid integer value");
}

} // namespace

bool ParseBool(const std::string &value)
{
    return value != "0";
}

// Only leading blanks are skipped: a trailing space leaves stop short of end and throws, and a
// bare "0x" or "$" leaves p at end and throws. Example: "-$10" sets negative, base 16 and
// magnitude 16, so the result is -16.
std::int64_t ParseInt64(const std::string &value)
{
    const char *p = value.c_str();
    while (*p == ' ' || *p == '\t') {
        ++p;
    }
    bool negative = false;
    if (*p == '-' || *p == '+') {
        negative = *p == '-';
        ++p;
    }
    int base = 10;
    if (*p == '$') {
        base = 16;
        ++p;
    } else if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    }
    const char *end = value.c_str() + value.size();
    std::uint64_t magnitude = 0;
    auto [stop, error] = std::from_chars(p, end, magnitude, base);
    // A negative value may reach INT64_MAX + 1, so "-9223372036854775808" is accepted while the
    // same digits without the sign are rejected.
    if (p == end || error != std::errc() || stop != end
        || magnitude > static_cast<std::uint64_t>(INT64_MAX) + (negative ? 1u : 0u)) {
        NotAnInteger(value);
    }
    // The negation happens in unsigned arithmetic, so 2^63 becomes INT64_MIN without a signed
    // overflow.
    return negative ? static_cast<std::int64_t>(0 - magnitude)
                    : static_cast<std::int64_t>(magnitude);
}

// Any out-of-range value throws the same integer error, so "3000000000" fails here although
// ParseInt64 accepts it.
int ParseInt(const std::string &value)
{
    const std::int64_t wide = ParseInt64(value);
    if (wide < INT_MIN || wide > INT_MAX) {
        NotAnInteger(value);
    }
    return static_cast<int>(wide);
}

double ParseFloat(const std::string &value)
{
    const std::string text = Trim(value);
    double number = 0;
    const char *first = text.c_str();
    const char *last = first + text.size();
    // std::from_chars takes no leading '+', so one is skipped here; the error message still quotes
    // the untrimmed input.
    if (first != last && *first == '+') {
        ++first;
    }
    auto [stop, error] = std::from_chars(first, last, number);
    if (text.empty() || error != std::errc() || stop != last) {
        throw EConvertError("'" + value + "' is not a valid floating point value");
    }
    return number;
}

namespace {

std::int64_t ParseTime(const std::string &value, const std::string &option, bool duration)
{
    std::int64_t us = 0;
    if (ff::av_parse_time(&us, value.c_str(), duration ? 1 : 0) < 0) {
        throw FFmpegException("Invalid " + std::string(duration ? "duration" : "date")
            + " specification for " + option + ": " + value);
    }
    return us;
}

} // namespace

std::int64_t ParseDuration(const std::string &value, const std::string &option)
{
    return ParseTime(value, option, true);
}

std::int64_t ParseDate(const std::string &value, const std::string &option)
{
    return ParseTime(value, option, false);
}

long ReadLong(const char *&cursor)
{
    char *end = nullptr;
    const long number = std::strtol(cursor, &end, 0);
    cursor = end;
    return number;
}

// Example: "0:1" gives file 0, stream 1, and the same pair as the sync part. "0:1,2:3" gives sync
// file 2 and sync stream 3. A missing number reads as 0, because strtol leaves the cursor where it
// was.
TParsedMap ParseMap(const std::string &value)
{
    const char *p = value.c_str();
    TParsedMap map {};
    map.FileIndex = static_cast<int>(ReadLong(p));
    // The separator is skipped only when it is not the terminator, so the cursor never runs past
    // the string's end.
    if (*p) {
        ++p;
    }
    map.StreamIndex = static_cast<int>(ReadLong(p));
    if (*p) {
        ++p;
        map.SyncFileIndex = static_cast<int>(ReadLong(p));
        if (*p) {
            ++p;
        }
        map.SyncStreamIndex = static_cast<int>(ReadLong(p));
    } else {
        map.SyncFileIndex = map.FileIndex;
        map.SyncStreamIndex = map.StreamIndex;
    }
    return map;
}

std::pair<int, int> ParseMetaDataMap(const std::string &value)
{
    const char *p = value.c_str();
    const int out = static_cast<int>(ReadLong(p));
    if (*p) {
        ++p;
    }
    const int in = static_cast<int>(ReadLong(p));
    return {out, in};
}

// Example: "1:0.5" gives {1, 0.5}; a missing scale reads as 0.
std::pair<long, double> ParseStreamScale(const std::string &value)
{
    const char *p = value.c_str();
    const long stream = ReadLong(p);
    if (*p) {
        ++p;
    }
    return {stream, std::strtod(p, nullptr)};
}

bool ParseFrameSize(const std::string &value, int &width, int &height)
{
    int w = 0;
    int h = 0;
    if (ff::av_parse_video_size(&w, &h, value.c_str()) < 0) {
        // This fallback runs only when libavutil rejects the text. Example: "640x480 (note)" gives
        // 640 and 480. The range check runs on the long values before the narrowing casts.
        const char *p = value.c_str();
        const long lw = ReadLong(p);
        if (*p) {
            ++p;
        }
        const long lh = ReadLong(p);
        if (lw <= 0 || lh <= 0 || lw > INT_MAX || lh > INT_MAX) {
            return false;
        }
        w = static_cast<int>(lw);
        h = static_cast<int>(lh);
    }
    if (w <= 0 || h <= 0) {
        return false;
    }
    width = w;
    height = h;
    return true;
}

bool ParseFrameRate(const std::string &value, AVRational &rate)
{
    AVRational parsed {0, 0};
    if (ff::av_parse_video_rate(&parsed, value.c_str()) < 0 || parsed.num <= 0 || parsed.den <= 0) {
        return false;
    }
    rate = parsed;
    return true;
}

// Example: "16:9" gives about 1.778, "0:9" gives 0, and "1.5" gives 1.5.
double ParseAspect(const std::string &value)
{
    const auto colon = value.find(':');
    if (colon == std::string::npos) {
        try {
            const double number = ParseFloat(value);
            return number > 0 ? number : 0;
        } catch (const EConvertError &) {
            return 0;
        }
    }
    try {
        const int w = ParseInt(value.substr(0, colon));
        const int h = ParseInt(value.substr(colon + 1));
        return w > 0 && h > 0 ? static_cast<double>(w) / h : 0;
    } catch (const EConvertError &) {
        return 0;
    }
}

bool ParseFourCC(const std::string &value, std::uint32_t &tag)
{
    if (value.size() != 4) {
        return false;
    }
    tag = 0;
    // The loop walks the characters from the last to the first, shifting left each time, so
    // value[0] lands in the lowest byte.
    for (int i = 3; i >= 0; --i) {
        tag = (tag << 8) | static_cast<unsigned char>(value[static_cast<std::size_t>(i)]);
    }
    return true;
}

} // namespace vm::options
