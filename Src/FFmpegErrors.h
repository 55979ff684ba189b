// The engine's error type and the text of FFmpeg error codes.
#pragma once

#include <stdexcept>
#include <string>

namespace vm {

// Raised by the engine for configuration and run errors; what() is the user-visible text.
class FFmpegException : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A text that is not a number where a number was expected; what() is the user-visible text
// ("'%s' is not a valid integer value", "'%s' is not a valid floating point value").
class EConvertError : public std::invalid_argument
{
public:
    using std::invalid_argument::invalid_argument;
};

// The text of an FFmpeg error code: "No such file or directory", "End of file", ... and
// "Error number %d occurred" for codes without a text of their own.
std::string AvErrorText(int code);

// prefix + ": " + AvErrorText(code), e.g. "a.avi: No such file or directory".
std::string FormatAvError(const std::string &prefix, int code);

} // namespace vm
