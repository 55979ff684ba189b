// Text helpers: printf-style formatting into a std::string (texts of at most 2047 bytes) and
// trimming.
#pragma once

#include <cstdarg>
#include <string>

namespace vm {

std::string Format(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatV(const char *format, va_list args) __attribute__((format(printf, 1, 0)));

// Leading and trailing white space (and control characters) removed.
std::string Trim(const std::string &text);

} // namespace vm
