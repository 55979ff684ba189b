// The engine's plain option state: the pending options that apply to the next file or stream,
// and the job-wide settings, with their defaults. Resetting is assigning a fresh value.
#pragma once

#include "FFmpeg/PictureGeometry.h"

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/rational.h>
#include <libswscale/swscale.h>
}

namespace vm {

inline constexpr int MAX_STREAMS = 20;
inline constexpr std::int64_t kNoTimestamp = std::numeric_limits<std::int64_t>::min();
inline constexpr std::int64_t kUnlimitedTime = std::numeric_limits<std::int64_t>::max();
inline constexpr float kAudioQScaleNone = -99999.0f;
inline constexpr int kNoFrameLimit = std::numeric_limits<int>::max();

// A bitstream-filter chain: filter specifications "name[=arguments]" in order.
using TBitstreamChain = std::vector<std::string>;

// Media kinds in the order of the option contexts.
enum TMediaKind : int { mkVideo = 0, mkAudio, mkData, mkSubtitle, mkAttachment, mkCount };

// The FFmpeg media type of each kind: the one mapping between the two.
inline constexpr std::array<AVMediaType, mkCount> kMediaTypes {AVMEDIA_TYPE_VIDEO,
    AVMEDIA_TYPE_AUDIO, AVMEDIA_TYPE_DATA, AVMEDIA_TYPE_SUBTITLE, AVMEDIA_TYPE_ATTACHMENT};
constexpr AVMediaType MediaTypeOf(TMediaKind kind)
{
    return kMediaTypes[static_cast<std::size_t>(kind)];
}
// The kind of an FFmpeg media type; mkCount for a type of no kind.
constexpr TMediaKind KindOf(AVMediaType type)
{
    for (int kind = 0; kind < mkCount; ++kind) {
        if (kMediaTypes[static_cast<std::size_t>(kind)] == type) {
            return static_cast<TMediaKind>(kind);
        }
    }
    return mkCount;
}

// The kind an option name's first letter names: 'v' video, 'a' audio, else subtitle.
constexpr TMediaKind KindOfLetter(char letter)
{
    return letter == 'v' ? mkVideo : letter == 'a' ? mkAudio : mkSubtitle;
}

// The kinds of stream an output file is given, in the order they are made.
inline constexpr std::array<TMediaKind, 3> kOutputKinds {mkVideo, mkAudio, mkSubtitle};

// The pending options of one media kind ("vn"/"an"/"sn", "vcodec"/"acodec"/"scodec", ...),
// consumed by the next input file or output stream of that kind.
struct TKindOptions
{
    bool Disable = false;
    std::string CodecName;
    bool StreamCopy = false;
    std::uint32_t CodecTag = 0;
    std::string Language;
    TBitstreamChain BitstreamFilters;
    int MaxFrames = kNoFrameLimit;
};

struct TEngineOptions
{
    // ---- pending options, consumed by the next file or stream --------------------------
    std::array<int, MAX_STREAMS> StreamIdMap {};
    std::string ForcedFormat;
    int FrameWidth = 0, FrameHeight = 0;
    float FrameAspectRatio = 0;
    // How the next video stream's pictures fill its frame, and the aspects a disc target
    // allows it.
    TPictureShape PictureShape = psStretch;
    TDiscAspects DiscAspects = daAny;
    int FramePixFmt = -1;
    int AudioSampleFmt = -1;
    int CropTop = 0, CropBottom = 0, CropLeft = 0, CropRight = 0;
    // The options of each media kind, indexed by TMediaKind.
    std::array<TKindOptions, mkCount> Kind {};
    AVRational FrameRate {0, 0};
    float VideoQScale = 0;
    std::vector<std::uint16_t> IntraMatrix, InterMatrix; // 64 values when set
    std::string RcOverride;
    int VideoDiscard = 0;
    bool SameQuality = false;
    bool Deinterlace = false;
    int TopFieldFirst = -1;
    int MeThreshold = 0;
    int IntraDcPrecision = 8;
    bool IntraOnly = false;
    bool ForceFps = false;
    std::string VideoFilters;
    bool FiltersInUse = false;
    int VideoChannel = 0;
    std::string VideoStandard;
    int AudioSampleRate = 44100;
    int AudioChannels = 2;
    std::int64_t ChannelLayout = 0;
    // The sample rate and the channel count were chosen ("ar", "ac", a target), not taken from
    // the input: an encoder that cannot take them fails instead of getting its nearest value.
    bool AudioSampleRateChosen = false;
    bool AudioChannelsChosen = false;
    float AudioQScale = kAudioQScaleNone;
    int AudioVolume = 256;
    int LoudnessTarget = 0; // LUFS of the two-pass loudness normalisation; 0: none
    std::vector<std::pair<std::string, std::string>> Metadata;
    bool LoopInput = false;
    int LoopOutput = -1;
    int ProgramId = 0;
    std::int64_t InputTsOffset = 0;
    std::int64_t StartTime = 0;
    std::int64_t RecordingTime = kUnlimitedTime;
    std::int64_t RecTimestamp = 0;
    // The sound and subtitle tracks the next output keeps ("audiotracks", "subtitles"; the
    // texts of TrackChoice.h).
    std::string AudioTracks;
    std::string Subtitles;

    // ---- job-wide settings ---------------------------------------------------------------
    int VideoSyncMethod = -1;
    int AudioSyncMethod = 0;
    float AudioDriftThreshold = 0.1f;
    float DtsDeltaThreshold = 10.0f;
    bool CopyTs = false;
    bool Shortest = false;
    bool InputSync = false;
    int CopyInitialNonKeyframes = 0;
    int VideoGlobalHeader = 0;
    float MuxPreload = 0.5f;
    float MuxMaxDelay = 0.7f;
    std::int64_t LimitFileSize = 0;
    std::int64_t TargetSizeBytes = 0; // the size the outputs were aimed at ("target_size")
    int DoPass = 0;
    std::string PassLogPrefix;
    bool QpHist = false;
    bool DoPsnr = false;
    bool HexDump = false, PktDump = false;
    bool RateEmu = false;
    bool ExitOnError = false;
    std::string VstatsFileName;
    int Verbose = 1;
    int ThreadCount = 1;
    int SwsFlags = SWS_BICUBIC;
    bool PgmyuvCompat = false;
    bool UsingVhook = false;
};

struct TEngineStatistics
{
    std::int64_t VideoSize = 0, AudioSize = 0, ExtraSize = 0;
    int DupCount = 0, DropCount = 0;
    bool DupDropPending = false;
    std::int64_t TimerStart = 0;
    int HookFrameCount = 0;
    std::int64_t TotalDuration = -1;
};

} // namespace vm
