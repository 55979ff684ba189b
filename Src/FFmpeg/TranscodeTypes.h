// Records of one run of the engine: the input and output stream tables, the callbacks' types,
// the preview window's interface, the pause gate and the bitmap conversion state.
#pragma once

#include "AvPtr.h"
#include "Bitmap24.h"
#include "FFmpeg/DecodeThread.h"
#include "FFmpeg/Loudness.h"
#include "FFmpeg/PictureGeometry.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/audio_fifo.h>
}

namespace vm {

class TCustomFFmpeg;
struct TOutputStreamSetup;

// Called on the worker thread for every decoded video frame: the callee may change the
// bitmap (written back when writeBack stays true) and set stopHooking to stop being called.
using THookCallback = std::function<void(TCustomFFmpeg &engine, TBitmap24 &bitmap,
    bool &stopHooking, bool &writeBack, std::int64_t timeUs, int frameNumber)>;
// Called on the worker thread with a picture of an encoded frame, at most every
// PreviewIntervalUs.
using TPreviewBitmapCallback = std::function<void(
    TCustomFFmpeg &engine, const TBitmap24 &bitmap, std::int64_t timeUs, int frameNumber)>;
// Progress of a run, on the worker thread, at most every ProgressIntervalUs and once at the end.
using TProgressCallback = std::function<void(TCustomFFmpeg &engine, int fileIndex, int frameNumber,
    int fps, float quality, float bitRateKbps, std::int64_t totalSize, std::int64_t timeUs,
    std::int64_t totalDuration)>;
// The end of a run, exactly once per run (or per StopOrNotify of an engine that never ran).
using TTerminateCallback = std::function<void(TCustomFFmpeg &engine)>;

// The preview window of a running task, made by the application (see SetPreviewerFactory).
class TPreviewer
{
public:
    virtual ~TPreviewer() = default;
    // Shows a frame; false once the user has closed the window.
    virtual bool ShowFrame(const TBitmap24 &bitmap, int frameNumber, std::int64_t ptsUs) = 0;
};
using TPreviewerFactory = std::function<std::unique_ptr<TPreviewer>()>;
// Installs the application's preview window maker (none: the preview-window bit is cleared
// on the first frame).
void SetPreviewerFactory(TPreviewerFactory factory);

// The gate a worker passes between packets: closed while paused. A worker waiting at the
// closed gate is held there; WaitHeld tells when a pause has taken hold.
class TPauseGate
{
public:
    void Close();
    void Open();
    bool IsClosed() const;
    void Pass() const;
    // Blocks until a worker is held at the closed gate (true) or `limit` has passed (false).
    bool WaitHeld(std::chrono::milliseconds limit) const;

private:
    mutable std::mutex lock_;
    mutable std::condition_variable opened_;
    mutable std::condition_variable held_;
    bool closed_ = false; // guarded by lock_
    mutable int waiting_ = 0; // workers waiting at the closed gate; guarded by lock_
};

// Converts pictures to 24-bit bitmaps and back, with cached scalers and reused buffers.
struct TRgbConversion
{
    TBitmap24 Bitmap;
    TSwsPtr ToRgb; // cached
    TSwsPtr FromRgb; // cached
    void Reset()
    {
        ToRgb.reset();
        FromRgb.reset();
        Bitmap = TBitmap24 {};
    }
};

struct TFileEntry
{
    bool EofReached = false;
    int IstIndex = 0;
    int NbStreams = 0;
};

struct TInputStream
{
    int FileIndex = 0;
    int Index = 0;
    AVStream *Stream = nullptr;
    AVCodecContext *Decoder = nullptr; // the input file's decoder settings for this stream
    bool Discard = true;
    bool DecodingNeeded = false;
    std::int64_t Start = 0;
    std::int64_t NextPts = 0;
    std::int64_t Pts = 0;
    bool IsStart = true;
    bool ShowedMultiPacketWarning = false;
    bool IsPastRecordingTime = false;
    bool Flushed = false;
    int Quality = 0;
    // The stream's pictures decode on a thread of their own, started with its first packet
    // (a joined input's streams wait for their turn without a thread) and ended with its
    // end; in that time the decoder context is that thread's alone.
    bool DecodesOffThread = false;
    std::unique_ptr<TDecodeThread> DecodeThread;
    // A picture subtitle track drawn into pictures: what it shows now (native-endian ARGB,
    // transparent around the subtitle; null for nothing), from and until when (µs, the run's
    // time line), and the size it is drawn at.
    bool BurnsIn = false;
    TFramePtr BurnCanvas;
    std::int64_t BurnFromUs = 0, BurnUntilUs = 0;
    int BurnWidth = 0, BurnHeight = 0;
};

struct TOutputStream
{
    int FileIndex = 0;
    int Index = 0;
    int SourceIndex = 0;
    TOutputStreamSetup *Setup = nullptr; // shared by the groups of a joined output
    AVStream *Stream = nullptr;
    AVCodecContext *Encoder = nullptr;
    bool EncodingNeeded = false;
    bool EncoderOwner = false; // this stream opens and closes the encoder
    int FrameNumber = 0;
    TInputStream *SyncIst = nullptr;
    std::int64_t SyncOpts = 0;
    bool Reported = false;
    // The stream of output slot 0 that owns the encoder, its audio FIFO and its flush (itself
    // except for the later groups of a joined output).
    TOutputStream *GroupOwner = this;
    bool EncoderFlushed = false; // on the group owner
    int Quality = 0; // lambda of the last coded frame
    char PictType = 'I'; // picture type of the last coded frame
    TPacketPtr Packet; // reused for every packet this stream writes
    double WrittenTime = 0; // seconds written so far (last dts × stream time base)
    // Encoded subtitles not written yet: each waits until its file's pictures and sound have
    // reached its start (see TRun::MediaEndUs).
    std::vector<TPacketPtr> HeldSubtitles;
    std::int64_t NextAudioPts = 0; // the smallest pts the next audio frame may take

    // Video: the filter graph from the decoded pictures to the encoder's size and format.
    TFilterGraphPtr Graph;
    AVFilterContext *BufferSource = nullptr;
    AVFilterContext *BufferSink = nullptr;
    // The graph's second source, the picture subtitles burned in (one canvas per picture),
    // and the track they come from; none without.
    AVFilterContext *SubtitleSource = nullptr;
    TInputStream *BurnIst = nullptr;
    bool VideoCrop = false;
    int TopBand = 0, BottomBand = 0, LeftBand = 0, RightBand = 0;
    int InitialTopBand = 0, InitialBottomBand = 0, InitialLeftBand = 0, InitialRightBand = 0;
    int InitialWidth = 0, InitialHeight = 0;
    int ResampleWidth = 0, ResampleHeight = 0, ResamplePixFmt = -1;
    TFramePtr Filtered; // reused
    // The source's pictures are turned upright (its display matrix) before anything else.
    TPictureTurn Turn = TPictureTurn::None;
    int GraphWidth = 0, GraphHeight = 0, GraphPixFmt = -1; // the input the graph was made for
    // A constant frame rate: the latest picture out of the graph, repeated at the end until the
    // source's pictures end.
    TFramePtr LastPicture;
    // A variable frame rate: the duration (encoder time base) of each picture in the encoder,
    // by its pts, given to its packet.
    std::map<std::int64_t, std::int64_t> PictureDurations;

    // Audio: conversion to the encoder's format, rate and layout, and the frame assembly.
    TSwrPtr Resampler;
    TAudioFifoPtr Fifo;
    TFramePtr AudioFrame; // reused, the encoder's frame size
    TSamplePlanesPtr Converted; // resampler output planes, grown, never shrunk
    int ConvertedCapacity = 0; // samples per plane
    // The input the resampler was made for.
    AVChannelLayout ResamplerInLayout {};
    int ResamplerInRate = 0;
    int ResamplerInFormat = -1;
    bool AudioStarted = false; // SyncOpts has been set from the first sound
    // A hole in the source's sound keeps its length in the output (filled with silence): the
    // pictures of the file stay with the sound. An output of sound alone closes it.
    bool KeepsSoundGaps = false;
    std::int64_t ClosedGapSamples = 0; // the length of the holes closed so far
    // Loudness normalisation: the measured source and the loudnorm graph the decoded sound
    // passes before the resampler, and the time of its first sound.
    TLoudness Loudness;
    std::unique_ptr<TAudioGraph> LoudnessGraph;
    TFramePtr Normalised; // reused
    double LoudnessStart = 0; // seconds
    std::int64_t LastDts = INT64_MIN; // the last dts handed to the muxer (stream time base)
    bool DtsCorrected = false; // the warning about corrected time stamps was logged

    // Bitstream filters, in order.
    std::vector<TBsfPtr> Filters;

    TFilePtr LogFile; // pass-1 statistics
    std::string PassStats; // pass-2 statistics handed to the encoder

    TOutputStream() = default;
    TOutputStream(const TOutputStream &) = delete;
    TOutputStream &operator=(const TOutputStream &) = delete;
    ~TOutputStream();
};

} // namespace vm
