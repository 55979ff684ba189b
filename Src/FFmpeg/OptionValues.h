// Parsing of option values: the value conventions of the engine's option vocabulary.
// Every function is pure and may run on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

extern "C" {
#include <libavutil/rational.h>
}

namespace vm::options {

// "0" is false; every other text, the empty one included, is true.
bool ParseBool(const std::string &value);
// A decimal integer (leading spaces, a sign, or a "$"/"0x" hexadecimal form allowed); anything
// else throws EConvertError "'%s' is not a valid integer value".
int ParseInt(const std::string &value);
std::int64_t ParseInt64(const std::string &value);
// A decimal number; anything else throws EConvertError "'%s' is not a valid floating point
// value".
double ParseFloat(const std::string &value);

// A duration ("[-][HH:]MM:SS[.m...]" or seconds) or a date, in microseconds; a malformed value
// throws FFmpegException "Invalid duration specification for <option>: <value>" (or "date").
std::int64_t ParseDuration(const std::string &value, const std::string &option);
std::int64_t ParseDate(const std::string &value, const std::string &option);

// C strtol (base 0: "0x" hexadecimal and leading-0 octal allowed) from *cursor, advancing it.
long ReadLong(const char *&cursor);

struct TParsedMap
{
    int FileIndex, StreamIndex, SyncFileIndex, SyncStreamIndex;
};
// "file<sep>stream[<sep>syncfile<sep>syncstream]", each separator exactly one character of any
// kind; without the sync part it equals the mapped stream.
TParsedMap ParseMap(const std::string &value);
// "out<sep>in".
std::pair<int, int> ParseMetaDataMap(const std::string &value);
// "stream<sep>scale": the stream as read by strtol, the scale by strtod.
std::pair<long, double> ParseStreamScale(const std::string &value);

// A size abbreviation ("vga", "hd720", ...) or "W<sep>H" followed by anything: the width and
// height are read as numbers and the rest (a note such as " (PSP所有固件版本适用)") is ignored.
// False unless both are positive.
bool ParseFrameSize(const std::string &value, int &width, int &height);
// A rate abbreviation ("pal", "ntsc", ...), "num/den" or a number; false unless positive.
bool ParseFrameRate(const std::string &value, AVRational &rate);
// "w:h" (integers, both positive) or a positive number; 0 for anything else.
double ParseAspect(const std::string &value);
// The four characters as a little-endian 32-bit value (first character lowest); false when the
// value is not four bytes long.
bool ParseFourCC(const std::string &value, std::uint32_t &tag);

} // namespace vm::options
