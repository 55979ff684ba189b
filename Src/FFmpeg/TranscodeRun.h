// The per-run tables of a transcode and helpers shared by its steps (engine-internal).
#pragma once

#include "Clock.h"
#include "FFmpeg/TranscodeTypes.h"
#include "FFmpegLogger/TFFLogger.h"
#include "TextFormat.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace vm {

// Counts the runs going on in the process while it lives (one per run).
class TRunningCount
{
public:
    TRunningCount() { ++count_; }
    ~TRunningCount() { --count_; }
    TRunningCount(const TRunningCount &) = delete;
    TRunningCount &operator=(const TRunningCount &) = delete;
    static int Current() { return count_.load(); }

private:
    static inline std::atomic<int> count_ {0};
};

// The machine's cores shared among the runs going on at once (at least 1).
int CoreShare();
// The threads a video codec of a run gets: one more than its share of the cores when that is
// more than one (the ffmpeg program gives every codec all of them).
int CodecThreadShare();

// Freed as a whole when the run ends, on every path.
struct TRun
{
    TRunningCount Running;
    std::vector<std::unique_ptr<TInputStream>> Ist; // every stream of every input, file order
    std::vector<TFileEntry> Files;
    std::vector<std::unique_ptr<TOutputStream>> Ost; // every stream of every output slot
    std::vector<bool> NoPacket; // per input file: last read said "again"
    int NoPacketCount = 0;
    int GroupSize = 0; // streams of output slot 0 (one group in join mode)
    // Per output slot: whether its encoded subtitles wait for its pictures and sound (a file
    // with both, not joined), and how far (µs) its pictures and sound are written.
    std::vector<bool> HoldsSubtitles;
    std::vector<std::int64_t> MediaEndUs;
    std::int64_t LastReportTime = 0;
    TFramePtr Decoded;
    TPacketPtr Packet;
    TPacketPtr Encoded;
    // Second-pass encoders whose rate control says it failed to reach the size it was given.
    std::vector<std::unique_ptr<TLogWatch>> RateControlWatches;
    std::atomic<bool> RateControlFailed {false};
};

// The process-wide preview lock: preview flags and windows of every engine.
std::mutex &PreviewLock();
// A preview window from the application's factory (null without one).
std::unique_ptr<TPreviewer> MakePreviewer();

} // namespace vm
