// TConversionSettings: what the format chooser and the options window hand to the main window
// for one add. Plain data, no toolkit.
#pragma once

#include <cstdint>
#include <string>

namespace vm {

// Whether an add converts a range of its source: not chosen yet, the whole file, a range.
enum TClipMode { cmUnset, cmWhole, cmRange };

struct TConversionSettings
{
    std::int32_t FormatIndex = 0; // the chosen catalogue entry; 0 before any choice
    std::string SourceFile;
    std::string OutputFile;
    std::string OutputExt;
    std::string AudioChannels; // "2", "1", ""
    std::string AudioSampleRate; // "44100", "AUTO", ""
    std::string FrameSize; // "320*240", possibly with a note; "" keeps the source's
    std::string FrameRate; // "25.00"; "" keeps the source's
    std::string VideoNorm; // "PAL", "NTSC", ""
    std::string VideoFilters; // "hflip", "vflip", "negate" joined by ","
    std::string Volume = "256"; // 1/256 of the source level
    std::int32_t Loudness = 0; // LUFS of the loudness normalisation; 0: none
    double TargetSizeMb = 0; // the output's size the video bit rate is set for; 0: none
    std::string AspectRatio; // "4:3", "16:9", kSourceAspect, ""
    std::string VideoCodec;
    std::string AudioCodec; // "AUTO" means the same as ""
    std::string OutputFormat;
    std::string Target; // "vcd", "svcd", "dvd", ""
    std::string VideoTag;
    std::int32_t VideoBitrate = -1; // bit/s; -1000: not set
    std::int32_t AudioBitrate = -1; // bit/s; -1000: automatic
    bool AudioOnly = false;
    std::string AudioTracks; // the output record's AudioTracks ("" automatic)
    std::string Subtitles; // the output record's Subtitles ("" automatic)
    std::int64_t ClipStart = -1; // ms
    std::int64_t ClipLength = -1; // ms
    TClipMode ClipMode = cmUnset;

    // Every field but FormatIndex, SourceFile and ClipMode back to its reset value.
    void ResetSettings()
    {
        TConversionSettings fresh;
        fresh.FormatIndex = FormatIndex;
        fresh.SourceFile = SourceFile;
        fresh.ClipMode = ClipMode;
        *this = fresh;
    }
};

} // namespace vm
