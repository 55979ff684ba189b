// File names on their way into and out of FFmpeg, and the "unicode" protocol.
//
// Every file name the program hands to FFmpeg passes ToFFmpegName, and every name FFmpeg hands
// back passes FromFFmpegName. On Linux the file system takes UTF-8 names as they are, so no
// name needs wrapping; a name already in the form "unicode:utf8:" + UTF-8 name is still
// accepted everywhere a file is opened: FFmpeg 5.1 cannot register protocols, so such names
// are opened here, through a custom AVIOContext (OpenAvio, OpenInputFile).
//
// The name conversions keep no state and may run on any thread at once. An AVIOContext from
// OpenAvio belongs to the caller, who closes it with CloseAvio on the thread that uses it.
#pragma once

#include <string>

struct AVDictionary;
struct AVFormatContext;
struct AVIOContext;
struct AVInputFormat;

namespace vm {

// Scheme prefix of names opened through the unicode protocol.
inline constexpr const char *kUnicodeUrlPrefix = "unicode:utf8:";

// Schemes whose names are never wrapped, as ":scheme:" entries.
inline constexpr const char *kKnownProtocols = ":unicode:stream:gopher:http:pipe:rtp:tcp:udp:";

// False for names with a known scheme; otherwise whether the name cannot reach FFmpeg as it
// is. UTF-8 names always can on Linux, so this is false for every name here.
bool NeedsUnicodeName(const std::string &name);
// The name as FFmpeg gets it: "unicode:utf8:" + name when NeedsUnicodeName, else unchanged.
std::string ToFFmpegName(const std::string &name);
// Reverses ToFFmpegName: strips "unicode:utf8:" from a name that has it (and is at least 14
// bytes long); any other text comes back unchanged.
std::string FromFFmpegName(const std::string &text);
// True for a name in the "unicode:utf8:" form.
bool IsUnicodeUrl(const std::string &name);

// Makes the unicode protocol available; called by the loader after libavformat has loaded.
// Idempotent.
void RegisterUnicodeProtocol();
bool UnicodeProtocolRegistered();

// Opens a name for FFmpeg I/O with AVIO_FLAG_READ, AVIO_FLAG_WRITE or AVIO_FLAG_READ_WRITE.
// "unicode:utf8:" names open through the unicode protocol: write and read-write always create
// a new empty file, read opens an existing one. Other names go to avio_open. Returns 0 or a
// negative AVERROR (AVERROR(ENOENT) == -2 for a missing input).
int OpenAvio(AVIOContext **pb, const std::string &ffName, int flags);
// Flushes and closes what OpenAvio opened; *pb becomes null. Safe on null.
void CloseAvio(AVIOContext **pb);

// avformat_open_input that also takes "unicode:utf8:" names. Same contract: on failure a
// context the caller allocated is freed, *ps is null and a negative AVERROR is returned. Close with
// CloseInputFile.
int OpenInputFile(AVFormatContext **ps, const std::string &ffName, const AVInputFormat *format,
    AVDictionary **options);
// avformat_close_input that also closes the unicode protocol's I/O. Safe on null.
void CloseInputFile(AVFormatContext **ps);

} // namespace vm
