// The state of one playback: the open file, its threads, queues, clocks and display. The
// player component owns one while a file is open. Control flags have one writing thread each
// and are read by the others (atomics); the picture and subpicture queues have their locks.
#pragma once

#include "AvPtr.h"
#include "Clock.h"
#include "FFPlay/PacketQueue.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct AVFilterContext;
struct AVStream;
struct SDL_Texture;
struct AVSubtitle;

namespace vm {

class TCustomPlayer;

// Seconds on a monotonic clock.
double NowSeconds();

// A decoded picture waiting to be shown. Its "overlay" is a YUV 4:2:0 picture in memory; the
// display copies it into a streaming texture when it shows it.
struct TPictureSlot
{
    double Pts = 0; // s
    double TargetTime = 0; // wall clock, s
    std::int64_t Position = -1; // byte position in the file
    TFramePtr Overlay;
    int Width = 0;
    int Height = 0;
    bool Allocated = false;
    AVRational SampleAspect {0, 1};
};

struct TSubtitleDeleter
{
    void operator()(AVSubtitle *subtitle) const;
};
using TSubtitlePtr = std::unique_ptr<AVSubtitle, TSubtitleDeleter>;

// A decoded bitmap subtitle; its palettes already hold Y, U, V and alpha.
struct TSubpictureSlot
{
    double Pts = 0;
    TSubtitlePtr Subtitle;
};

struct TPlaybackState
{
    static constexpr int kPictureSlots = 2;
    static constexpr int kSubpictureSlots = 4;
    static constexpr int kSampleArraySize = 131072;
    static constexpr std::size_t kAudioBufferSize = 288000;

    explicit TPlaybackState(TCustomPlayer &owner) : Player(owner) { }
    TPlaybackState(const TPlaybackState &) = delete;
    TPlaybackState &operator=(const TPlaybackState &) = delete;

    TCustomPlayer &Player;

    // Source (written by the read thread before OpenState becomes 1).
    std::string FileName;
    TInputContextPtr Format; // made and closed by the read thread
    std::int64_t StartTime = 0; // µs
    std::int64_t Duration = -1; // µs
    std::atomic<std::int64_t> AudioDuration {-1}; // µs
    bool IsImageSequence = false;
    bool IsCapture = false;

    // Threads.
    std::thread ReadThread;
    std::thread RefreshThread;
    std::thread VideoThread;
    std::thread SubtitleThread;

    // Control.
    std::atomic<bool> AbortRequest {false};
    std::atomic<bool> Paused {false};
    bool LastPaused = false; // read thread
    std::atomic<int> ReadPauseResult {0};
    std::atomic<bool> SeekRequest {false};
    std::atomic<int> SeekFlags {0};
    std::atomic<std::int64_t> SeekTarget {0};
    std::atomic<int> SeekRel {0};
    std::atomic<bool> SeekHappened {false};
    std::atomic<bool> PausedBeforeSeek {false};
    std::atomic<int> OpenPausedCount {0};
    std::atomic<bool> RefreshPending {false};
    std::atomic<int> OpenState {0}; // 0 opening, 1 open, −1 failed, −2 failed and cleaned up
    std::atomic<bool> InRead {false};
    std::atomic<bool> EofReported {false};
    std::atomic<bool> FileEnded {false}; // the demuxer met the end of the file
    std::atomic<bool> Ended {false};
    std::atomic<bool> EndReported {false};
    // The read loop gave up (a read error) or the video thread ended: nobody answers a seek
    // or decodes a picture any more, so nobody waits for that.
    std::atomic<bool> ReadEnded {false};
    std::atomic<bool> VideoEnded {false};

    // Streams (set by the read thread when a stream opens or closes; −1 when none).
    std::atomic<int> AudioIndex {-1}, VideoIndex {-1}, SubtitleIndex {-1};
    AVStream *AudioStream = nullptr, *VideoStream = nullptr, *SubtitleStream = nullptr;
    TCodecContextPtr AudioDecoder, VideoDecoder, SubtitleDecoder;

    // Audio (the audio callback's, apart from the queue).
    TPacketQueue AudioQueue;
    std::atomic<double> AudioClock {0};
    std::vector<std::uint8_t> AudioBuffer; // converted signed 16-bit samples
    std::size_t AudioBufferSize = 0; // bytes of the current block
    std::size_t AudioBufferIndex = 0; // bytes already handed to SDL
    std::atomic<std::size_t> AudioPending {0}; // block bytes not yet handed to SDL
    TPacketPtr AudioPacket; // the packet being decoded
    bool AudioPacketSent = true;
    TFramePtr AudioFrame;
    TSwrPtr AudioConverter;
    int AudioConverterFormat = -1;
    int AudioConverterRate = 0;
    int AudioConverterChannels = 0;
    int AudioChannels = 2; // of the device
    int AudioRate = 44100; // of the device
    std::uint32_t AudioDevice = 0; // SDL audio device id, 0 when none
    std::atomic<std::int64_t> LastCallbackTime {0}; // µs

    // Video.
    TPacketQueue VideoQueue;
    std::array<TPictureSlot, kPictureSlots> Pictures;
    int PictureRead = 0, PictureWrite = 0, PictureCount = 0; // under PictureLock
    std::mutex PictureLock;
    std::condition_variable PictureChanged;
    // s: the time of the next picture the decoder gives; written by the video thread, read
    // by the display's late-picture test.
    std::atomic<double> VideoClockValue {0};
    // The picture on screen (with its subtitle blended in) and its aspect, for redrawing it:
    // the play thread's.
    TFramePtr LastShown;
    AVRational LastShownAspect {0, 1};
    // Timing statistics: pictures shown when due, and the largest distance between a shown
    // picture's time and the sound's clock (s). Written by the play thread.
    std::atomic<int> PicturesShown {0};
    std::atomic<double> LargestAvOffset {0};
    // The frame timer and the last picture's pts and delay: the video thread's, and changed by
    // a resume; under PictureLock.
    double FrameTimer = 0; // s
    double FrameTimerStart = 0; // s: when a flush last restarted the frame timer
    double PausedAt = 0; // s: when the pause began
    double FrameLastPts = 0;
    double FrameLastDelay = 0.04;
    std::atomic<double> CurrentPts {0};
    std::atomic<double> CurrentPtsDrift {0};
    std::int64_t CurrentPosition = -1;
    std::atomic<double> SkipFrames {1};
    double SkipFramesIndex = 0;
    std::atomic<bool> FirstFrameAfterFlush {false};
    std::int64_t PtsFaults = 0, DtsFaults = 0;
    std::int64_t LastPts = INT64_MIN, LastDts = INT64_MIN;
    TFilterGraphPtr VideoGraph;
    AVFilterContext *VideoSource = nullptr;
    AVFilterContext *VideoSink = nullptr;
    // The video thread's graph above is its own: it is built, rebuilt and freed there. What the
    // play thread needs of it, the filtered picture's size, is published here once the graph
    // is configured: width << 32 | height, 0 before the first graph.
    std::atomic<std::uint64_t> FilteredSize {0};

    // Subtitles.
    TPacketQueue SubtitleQueue;
    std::array<TSubpictureSlot, kSubpictureSlots> Subpictures;
    int SubpictureRead = 0, SubpictureWrite = 0, SubpictureCount = 0; // under SubpictureLock
    std::mutex SubpictureLock;
    std::condition_variable SubpictureChanged;
    std::atomic<bool> SubtitleStreamChanged {false};

    // Display (the play thread's).
    int WindowWidth = 0, WindowHeight = 0;
    std::atomic<int> AudioDisplay {0}; // 0 off, 1 waveform
    // Written by the audio callback, read by the waveform: single samples, no lock.
    std::unique_ptr<std::atomic<std::int16_t>[]> SampleArray {
        new std::atomic<std::int16_t>[kSampleArraySize] {}
    };
    std::atomic<int> SampleArrayIndex {0};
    int LastWaveStart = 0;

    // Position reports come from the play thread and, at the end, the video thread.
    std::mutex ReportLock;
};

} // namespace vm
