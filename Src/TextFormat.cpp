/*
 * Trimming by byte value, and printf-style formatting into a fixed stack buffer of 2048 bytes.
 */
#include "TextFormat.h"

#include <cstdarg>
#include <cstdio>

namespace vm {

std::string Trim(const std::string &text)
{
    std::string::size_type first = 0;
    std::string::size_type last = text.size();
    // Bytes up to ' ', such as tab, CR and LF, count as white space; UTF-8 bytes are 0x80 or
    // higher and are kept.
    while (first < last && static_cast<unsigned char>(text[first]) <= ' ') {
        ++first;
    }
    while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') {
        --last;
    }
    return text.substr(first, last - first);
}

std::string FormatV(const char *format, va_list args)
{
    char text[2048];
    // Longer output is truncated by vsnprintf, and the buffer always stays NUL-terminated.
    std::vsnprintf(text, sizeof text, format, args);
    return text;
}

std::string Format(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = FormatV(format, args);
    va_end(args);
    return text;
}

} // namespace vm
