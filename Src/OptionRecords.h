// The per-task option records of the conversion component: plain values the caller owns and
// the component copies. A record is reset to its defaults before it is filled.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

namespace vm {

inline constexpr std::int64_t kNoTime = std::numeric_limits<std::int64_t>::min();
// The picture aspect of a task that keeps the source's display aspect (stored as this text).
inline constexpr const char *kSourceAspect = "source";

struct TStreamInfo
{
    double TimeStamp = -1.0; // days since 1899-12-30, local time; 0: now; < 0: none
    std::int32_t Year = -1;
    std::int32_t Track = -1;
    std::string Title, Author, Copyright, Comment, Album, Genre;

    void Reset() { *this = TStreamInfo {}; }
    bool operator==(const TStreamInfo &) const = default;
};

struct TInputOptions
{
    std::string FileName; // empty: the name given to AddTask
    std::string FileFormat; // forced input format, empty: probe
    std::int64_t StartTime = kNoTime;
    std::int32_t ProgramId = -1;
    std::string ExtraOptions; // "name=value" lines, or separated by "<CRLF>"

    void Reset() { *this = TInputOptions {}; }
    bool operator==(const TInputOptions &) const = default;
};

struct TOutputOptions
{
    std::string FileName; // empty: the name given to SetOutputFile
    std::string FileFormat;
    std::int32_t PacketSize = -1;
    std::int32_t MuxRate = -1;
    float MuxDelay = -1.0f;
    float MuxPreload = -1.0f;
    std::string AudioCodec;
    std::string AudioPreset;
    bool DisableAudio = false;
    std::int32_t AudioVolume = -1;
    std::int32_t Loudness = 0; // LUFS the sound is normalised to in two passes; 0: as it is
    // 2: the video is encoded in two passes, this output being the second (the task's run
    // makes the first, its statistics beside the output); 1: that first pass; 0: one pass.
    std::int32_t Pass = 0;
    // Bytes the video bit rate was set for ("target size"); a finished output more than 10 %
    // away from it gets a warning. 0: none.
    std::int64_t TargetSize = 0;
    std::int32_t AudioChannels = -1;
    std::int32_t AudioSampleRate = -1;
    std::int32_t AudioBitrate = -1;
    std::int32_t AudioBitrateTolerance = -1;
    std::string AudioLanguage;
    std::int32_t AudioSyncMethod = 0;
    std::string AudioTag;
    // The sound tracks kept: "" the interface language's track, else the richest; "all" every
    // track where the container holds several; else languages (or "#N", the N-th track) in
    // order of preference, separated by ",".
    std::string AudioTracks;
    std::string VideoCodec;
    std::string VideoPreset;
    bool DisableVideo = false;
    std::string FrameRate;
    std::string FrameSize;
    // "4:3", "16:9" (the picture stretched to that display aspect), kSourceAspect (the
    // source's kept, with bars), "" (the source's, stretched; a disc target keeps it in shape).
    std::string FrameAspectRatio;
    std::int32_t CropTop = -1, CropBottom = -1, CropLeft = -1, CropRight = -1;
    std::int32_t GopSize = -1;
    std::int32_t VideoBitrate = -1;
    std::int32_t VideoMaxRate = -1;
    std::int32_t VideoMinRate = -1;
    std::int32_t VideoBitrateTolerance = -1;
    std::int32_t VideoBufSize = -1;
    std::int32_t VideoSyncMethod = -1;
    std::string VideoTag;
    std::string VideoFilters;
    std::string VideoLanguage;
    std::string SubtitleCodec;
    std::string SubtitlePreset;
    bool DisableSubtitle = false;
    std::string SubtitleLanguage;
    // The subtitles: "" automatic (kept where the container holds their kind), "none", "keep",
    // "keep:LANGUAGES" (one track), "burn" (the first track drawn into the pictures),
    // "burn:LANGUAGES".
    std::string Subtitles;
    bool InputSync = false;
    bool CopyTs = false;
    std::int64_t StartTime = kNoTime;
    std::int64_t RecordingTime = kNoTime;
    TStreamInfo Info;
    std::int32_t Target = 0; // 0 none, 1 "vcd", 2 "svcd", 3 "dvd"
    std::int32_t TargetNorm = 0; // 0 "auto", 1 "pal", 2 "ntsc"
    std::int32_t DefaultNorm = 1; // 1 "pal", otherwise "ntsc"
    bool CustomHook = false;
    bool Join = false;
    std::string ExtraOptions;

    void Reset() { *this = TOutputOptions {}; }
    bool operator==(const TOutputOptions &) const = default;
};

} // namespace vm
