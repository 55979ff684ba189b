// TCustomFFmpeg: one conversion job, configured by name/value options.
//
// Options are positional: what SetOption sets applies to the next input file, output file or
// stream that is added (AddInputFile, AddOutputFile, the "new*" options). The engine owns every
// FFmpeg object it creates; Cleanup (run by Reset and the destructor) releases them and deletes
// output files that stayed empty.
//
// What a caller may touch is public: the option setters and the option state (Options), the
// files, the run's life cycle and callbacks, the run's outcome and a read-only view of the
// job's tables (Job). The run state (TRunState), the statistics and the transcode's steps are
// the engine's own.
//
// Threads: the caller's thread configures the engine (SetOption, Add*File, Reset). The run and
// its life cycle (Start, Stop, Pause, Resume) come with the transcode loop.
//
// Errors: configuration errors throw FFmpegException (number parsing throws EConvertError);
// AddInputFile and AddOutputFile return failure with the reason in LastError.
#pragma once

#include "AvPtr.h"
#include "FFmpeg/EngineOptions.h"
#include "FFmpeg/TrackChoice.h"
#include "FFmpeg/TranscodeTypes.h"
#include "FFmpegLogger/TFFLogger.h"
#include "ManualEvent.h"
#include "SafeFiles.h"
#include "VideoHook.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vm {

inline constexpr int kMaxFilesLimit = 512;

struct TStreamMap
{
    std::int32_t FileIndex;
    std::int32_t StreamIndex;
    std::int32_t SyncFileIndex;
    std::int32_t SyncStreamIndex;
};

struct TMetaDataMap
{
    std::int32_t OutFile;
    std::int32_t InFile;
};

// The input stream an output stream was made from when the output was created (a chosen sound
// or subtitle track); not set: the run chooses.
struct TStreamSource
{
    int File = -1;
    int Stream = -1;
    bool IsSet() const { return File >= 0; }
};

// The subtitle track an output draws into its pictures.
struct TSubtitleBurn
{
    TStreamSource Source; // not set: none
    std::string FileName; // the source file (the subtitle filter reads it itself)
    int SubtitleIndex = 0; // among the subtitle streams of that file
};

// What NewVideoStream, NewAudioStream and NewSubtitleStream prepared for one output stream.
struct TOutputStreamSetup
{
    TStreamSource Source;
    AVStream *Stream = nullptr; // owned by the output context
    TCodecContextPtr Codec; // encoder settings (opened by the run)
    bool StreamCopy = false; // packets are copied, not re-encoded
    TDictionaryPtr PrivateOptions; // encoder-private options, given to the encoder's open
    TBitstreamChain BitstreamFilters; // applied to every packet written
    bool Cover = false; // the first input's attached picture, copied into a sound-only file
    TPictureShape Shape = psStretch; // video: how the pictures fill the frame
    TDiscAspects DiscAspects = daAny; // video: the display aspects its disc allows
};

struct TOutputFile
{
    TOutputContextPtr Context;
    std::vector<TOutputStreamSetup> Streams; // by stream index
    TSubtitleBurn Burn;
    // While a run writes a plain file: its final name, what was there under it when the run
    // began, and the private file it is written under (empty otherwise).
    std::string FinalName;
    TFileIdentity FinalBefore;
    std::unique_ptr<TPrivateFile> Part;
    std::string PartName;
};

// The suffix of the private file an output is written under, beside it (so that the final
// rename stays in one file system): ".<name>.<random>.part". Leftovers of killed runs are
// removed by the next run of the same output.
inline constexpr char kPartSuffix[] = ".part";
// True for a plain path that names a regular file or none yet (not a device, a pipe or a
// protocol): such outputs are written through a part file.
bool WritesThroughPartFile(const std::string &fileName);

// The statistics file of a two-pass encode of output stream `stream`: "<prefix>-<stream>.log".
std::string PassLogName(const std::string &prefix, int stream);
// Every file a two-pass encode may leave for that stream (the encoder's side files included).
std::vector<std::string> PassLogFiles(const std::string &prefix, int stream);

struct TInputFile
{
    TInputContextPtr Context;
    // Decoder settings of each stream (at most MAX_STREAMS), made from the demuxer's
    // parameters with the accepted options applied; opened by the run.
    std::vector<TCodecContextPtr> StreamCodecs;
    // The decoder named for each stream ("vcodec" ... before the input), null for none.
    std::vector<const AVCodec *> StreamDecoders;
};

// Thread priorities of a conversion's worker thread (per-thread nice values on Linux).
enum TThreadPriority : int {
    tpIdle,
    tpLowest,
    tpLower,
    tpNormal,
    tpHigher,
    tpHighest,
    tpTimeCritical
};

class TConvertThread;
struct TRun;

// The tables of one job, owned by the engine: its files, the codecs named for their streams,
// the stream and metadata maps, and the option contexts the generic options are set on.
struct TJobTables
{
    // File tables. OutputFiles holds one slot per output file; in join mode every slot holds
    // the same file (owned once, by OutputOwners).
    std::vector<std::unique_ptr<TInputFile>> InputFiles;
    std::vector<std::int64_t> InputTsOffsets; // [MaxFiles]
    std::vector<std::array<double, MAX_STREAMS>> InputTsScales; // [MaxFiles][20], 0 = none
    std::vector<const AVCodec *> InputCodecs; // decoders named per input stream
    std::vector<TOutputFile *> OutputFiles;
    std::vector<std::unique_ptr<TOutputFile>> OutputOwners;
    std::vector<const AVCodec *> OutputCodecs; // encoders named per output stream
    std::vector<TStreamMap> StreamMaps;
    std::vector<TMetaDataMap> MetaDataMaps;
    bool JoinMode = false; // the outputs are one file, written group after group

    // Option contexts: defaults per media kind, the format's and the scaler's, and the names
    // the generic setter accepted (copied into every context the job sets up).
    std::array<TCodecContextPtr, mkCount> CodecOptions;
    TOutputContextPtr FormatOptions;
    TSwsPtr ScalerOptions;
    std::vector<std::string> OptionNames;
    // Options private to the pending encoder of each kind and to the pending muxer; consumed
    // by the next stream of that kind and the next output file.
    std::array<TDictionaryPtr, mkCount> CodecPrivateOptions;
    TDictionaryPtr FormatPrivateOptions;

    TVideoHookList Vhooks; // the "vhook" modules, in order
};

// The life cycle of an engine's runs, shared by the threads that start, stop, pause and run
// them: the flags are atomics; ErrorMessage and RunTimeUs are written by the run before its
// terminate notification and read after it.
struct TRunState
{
    TManualEvent RunEvent {true}; // set while no worker runs
    TManualEvent TerminateEvent {true}; // set while no terminate notification is being delivered
    std::atomic<bool> Running {false};
    std::atomic<bool> StopRequested {false};
    std::atomic<bool> Finished {false};
    std::atomic<bool> Terminated {false};
    std::atomic<bool> Failed {false};
    std::atomic<bool> MeasuringLoudness {false}; // the run is in its measuring pass
    std::atomic<bool> FirstPass {false}; // the run is in the first of two encoding passes
    std::string ErrorMessage; // written by the run before its terminate notification
    // What a finished run did not do as asked (a size far off its target, a sound that could
    // not be measured); written likewise.
    std::string Warning;
    std::int64_t RunTimeUs = 0; // the last run's length, written likewise
};

// An encoder by name; "libfaac" is served by FFmpeg's own AAC encoder.
const AVCodec *FindEncoderByName(const std::string &name);

class TCustomFFmpeg
{
public:
    // maxFiles: 1..512, the size of every per-file table.
    explicit TCustomFFmpeg(int maxFiles);
    virtual ~TCustomFFmpeg();
    TCustomFFmpeg(const TCustomFFmpeg &) = delete;
    TCustomFFmpeg &operator=(const TCustomFFmpeg &) = delete;

    // Only with the FFmpeg libraries loaded: Cleanup, ResetDefaults, clear the run flags and
    // create the option contexts. Does nothing otherwise.
    void Reset();

    // ---- options -----------------------------------------------------------------------
    void SetOption(const std::string &name, const std::string &value);
    bool SetGenericOption(const std::string &name, const std::string &value);
    bool SetIntOption(const std::string &name, std::int64_t value);
    void ApplyTarget(
        const std::string &type, const std::string &norm, const std::string &defaultNorm);
    void ApplyPreset(const std::string &kind, const std::string &name);

    void ForceFormat(const std::string &v) { SetOption("f", v); }
    void SetVideoCodec(const std::string &v) { SetOption("vcodec", v); }
    void SetAudioCodec(const std::string &v) { SetOption("acodec", v); }
    void SetSubtitleCodec(const std::string &v) { SetOption("scodec", v); }
    void SetFrameSize(const std::string &v) { SetOption("s", v); }
    void SetFrameRate(const std::string &v) { SetOption("r", v); }
    void SetAspect(const std::string &v) { SetOption("aspect", v); }
    void SetCropTop(int v) { SetOption("croptop", std::to_string(v)); }
    void SetCropBottom(int v) { SetOption("cropbottom", std::to_string(v)); }
    void SetCropLeft(int v) { SetOption("cropleft", std::to_string(v)); }
    void SetCropRight(int v) { SetOption("cropright", std::to_string(v)); }
    void SetSampleRate(const std::string &v) { SetOption("ar", v); }
    void SetChannels(const std::string &v) { SetOption("ac", v); }
    void SetAudioTag(const std::string &v) { SetOption("atag", v); }
    void SetVideoTag(const std::string &v) { SetOption("vtag", v); }
    void SetVideoFilters(const std::string &v) { SetOption("vf", v); }
    void SetPass(const std::string &v) { SetOption("pass", v); }
    void SetVerbose(const std::string &v) { SetOption("v", v); }
    // Sets RecordingTime and TotalDuration; kNoTimestamp is ignored.
    void SetRecordingTime(std::int64_t us);
    // kNoTimestamp is ignored.
    void SetStartTime(std::int64_t us);
    // Values below 0 are ignored.
    void SetProgramId(int id);
    // Ignored below 0.
    void SetVolume(int volume);
    void SetAudioSyncMethod(int method) { Options.AudioSyncMethod = method; }
    void SetVideoSyncMethod(int method) { Options.VideoSyncMethod = method; }
    // Both ignored unless > 0.
    void SetMuxMaxDelay(float seconds);
    void SetMuxPreload(float seconds);

    // ---- running --------------------------------------------------------------------------
    // Starts the run. Not in-thread: runs it on the caller's thread and returns null. In-thread:
    // returns the worker thread, created suspended (the caller resumes it). Does nothing and
    // returns null while running or after a run that was not Reset. Without an output or an
    // input file the run fails at once ("At least one output file must be specified", "At
    // least one input file must be specified") and the terminate callback fires.
    TConvertThread *Start(bool inThread, TThreadPriority priority = tpNormal);
    // Asks the run to end (it still flushes, writes trailers and reports). With wait, returns
    // when the worker has ended; on the main thread RunInMainThread calls keep running meanwhile.
    void Stop(bool wait);
    // Stop when running; else, unless a run or a notification has already been claimed since
    // the last Reset, delivers the terminate notification once from a short-lived thread
    // (waiting for it with wait). A later Start then does nothing; a second call only stops.
    void StopOrNotify(bool wait);
    // Holds the worker at its next packet, files and codecs staying open; Resume lets it go on
    // (and starts a thread that Start left suspended). A pause asked for before the worker was
    // released is kept: TConvertThread::Resume then leaves the new run held.
    void Pause();
    void Resume();
    bool Paused() const { return gate_.IsClosed(); }
    // Blocks until the paused worker stands at its pause gate (true), or `limit` has passed.
    bool WaitPauseHeld(std::chrono::milliseconds limit) const { return gate_.WaitHeld(limit); }
    // Bit 0: preview window, bit 1: preview-bitmap callback.
    void SetPreviewFlags(std::uint8_t flags);
    std::uint8_t PreviewFlags() const;

    // Set before Start; called as their types say.
    THookCallback HookCallback;
    TPreviewBitmapCallback PreviewBitmapCallback;
    TProgressCallback ProgressCallback;
    TTerminateCallback TerminateCallback;
    // The least time between two progress callbacks and between two previews.
    std::int64_t ProgressIntervalUs = 500000;
    std::int64_t PreviewIntervalUs = 100000;

    // ---- files -------------------------------------------------------------------------
    // Opens an input file (UTF-8 name). False with LastError when it cannot be used. A file
    // already opened and read by a probe (`opened`) is taken instead of opening it again, when
    // the input options given so far would open it the same way (else it is closed).
    bool AddInputFile(const std::string &fileName, TInputContextPtr opened = nullptr);
    // Creates an output file (UTF-8 name): the new OutputFileCount, or -1 with LastError.
    int AddOutputFile(const std::string &fileName, bool join = false);

    // ---- read by the component -----------------------------------------------------------
    int MaxFiles() const { return maxFiles_; }
    int InputFileCount() const { return static_cast<int>(job_.InputFiles.size()); }
    int OutputFileCount() const { return static_cast<int>(job_.OutputFiles.size()); }
    AVFormatContext *InputContext(int i) const { return job_.InputFiles.at(i)->Context.get(); }
    AVFormatContext *OutputContext(int i) const { return job_.OutputFiles.at(i)->Context.get(); }
    const std::string &LastError() const { return lastError_; }

    // ---- the run's state (any time) and outcome (after its terminate notification) --------
    bool Running() const { return state_.Running; }
    // The run is measuring its source's loudness before it converts; progress callbacks then
    // give the measured position.
    bool MeasuringLoudness() const { return state_.MeasuringLoudness; }
    // The run is encoding its first pass (statistics for the second); progress callbacks then
    // give that pass's position.
    bool InFirstPass() const { return state_.FirstPass; }
    // The last run has ended and its terminate notification is under way or done.
    bool Terminated() const { return state_.Terminated; }
    // The last run ended by itself, not by Stop.
    bool Finished() const { return state_.Finished; }
    bool Failed() const { return state_.Failed; }
    const std::string &ErrorMessage() const { return state_.ErrorMessage; }
    const std::string &Warning() const { return state_.Warning; }
    std::int64_t RunTimeUs() const { return state_.RunTimeUs; }
    // The length of the job as the options and inputs give it (-1 unknown).
    std::int64_t TotalDuration() const { return stats_.TotalDuration; }

    // ---- option state: what SetOption and the setters above write; the set-up's thread
    // writes it, the worker reads it while it runs ----------------------------------------
    TEngineOptions Options;

    // ---- the job's tables, owned by the engine (read-only for callers) -------------------
    const TJobTables &Job() const { return job_; }

    friend class TConvertThread;

protected:
    // The body of a run: the transcode, closing codecs, Cleanup and the terminate notification,
    // each step guarded (an exception sets Failed and ErrorMessage; the next step still runs).
    void Execute();
    // The first step of a run, on its thread: a subclass that released its files while queued
    // opens them again here (throwing with the reason when it cannot).
    virtual void PrepareRun() { }
    // The last step of a run, after Cleanup.
    virtual void FinishRun() { }
    // True while the files are released: Start then does not ask for them.
    virtual bool SetupDeferred() const { return false; }
    // A step of a pass run before the conversion on the run's thread: waits while paused and
    // reports the position; false once a stop was asked for.
    bool PassStep(std::int64_t positionUs, std::int64_t totalUs, std::int64_t &lastReport);
    void SetFirstPass(bool on) { state_.FirstPass = on; }
    bool StopRequested() const { return state_.StopRequested; }
    void DoTerminate();
    // Lets a worker that Start created suspended go, unless a pause is pending.
    void ReleaseStart();

    // Every field of the option tables to its default; counts and statistics cleared.
    void ResetDefaults();
    // Cleanup and ResetDefaults with fresh option contexts: the set-up of a new job, leaving
    // the run state alone.
    void ResetSetup();
    // Releases one job's resources; does nothing while the FFmpeg libraries are not loaded.
    void Cleanup();

    // A message of this engine through the logger.
    void Log(TLogLevel level, const std::string &text) const;
    void LogFormat(TLogLevel level, const char *format, ...) const
        __attribute__((format(printf, 3, 4)));

    std::string lastError_;

private:
    // ---- streams and codecs of the job (the "new*" options, the files' steps) -------------
    void NewVideoStream(TOutputFile &file);
    void NewAudioStream(TOutputFile &file);
    // The subtitle encoder of a container that takes the kind (text, bitmaps) of the inputs'
    // subtitles, the container's own by preference.
    AVCodecID DefaultSubtitleCodec(const AVOutputFormat *format) const;
    static int CheckWritable(const std::string &fileName);
    // Creates the output files of the run (an existing file is overwritten).
    void OpenOutputFiles();
    void ChooseChannelLayout(AVCodecContext *codec, const AVCodec *encoder);
    void ChooseSampleRate(AVCodecContext *codec, const AVCodec *encoder);
    void NewSubtitleStream(TOutputFile &file);
    // Finds an encoder or decoder by name for a media type; an empty name gives id NONE.
    // False with LastError for an unknown name, a wrong type or an experimental codec.
    bool FindCodec(
        const std::string &name, AVMediaType type, AVCodecID &id, int strictness, bool encoder);

    using THandler = void (*)(TCustomFFmpeg &, const std::string &name, const std::string &value);
    static const THandler *FindHandler(const std::string &name);

    void CreateOptionContexts();
    static std::string KindOptionName(
        const std::string &accepted, const void *source, int flagMask);
    void CopyAcceptedOptions(void *target, const void *source, int flagMask) const;
    bool SetPrivateOption(const std::string &name, const std::string &value);
    bool SetGenericOptionUntranslated(const std::string &name, const std::string &value);
    void SetCodecName(TMediaKind kind, const std::string &value);
    void SetCrop(const std::string &name, int value);
    void SetMatrix(std::vector<std::uint16_t> &matrix, const std::string &value);
    void AddVhook(const std::string &value);
    void AddBitstreamFilter(const std::string &name, const std::string &value);
    void SetBitRate(const std::string &name, const std::string &value);
    void ListPixelFormats() const;
    void ListSampleFormats() const;
    void ApplyPresetText(const std::string &name, const std::string &text);
    void ReleasePendingInput();
    // The steps of AddInputFile.
    bool OpensLikeAProbe(const AVFormatContext &opened) const;
    bool OpenInput(const std::string &fileName, TInputFile &input);
    bool FindStreamInfo(const std::string &fileName, AVFormatContext &context);
    const AVInputFormat *TakeForcedInputFormat();
    bool SetInputDecoderIds(AVFormatContext &context);
    bool SelectProgram(AVFormatContext &context);
    std::int64_t SeekToStartPosition(AVFormatContext &context, const std::string &fileName);
    void AddInputStream(TInputFile &input, AVStream &stream, unsigned i);
    void TakeInputVideoParameters(AVCodecContext &codec, AVStream &stream, int index);
    void TakeInputAudioParameters(AVCodecContext &codec);
    bool FailOutput(const std::string &text);
    // The steps of AddOutputFile.
    const AVOutputFormat *ChooseOutputFormat(
        const std::string &fileName, const std::string &ffName);
    bool WantedStreamKinds(const AVOutputFormat &format, bool join, std::array<bool, 3> &wanted);
    bool CreateOutputStreams(
        TOutputFile &file, const std::array<bool, 3> &wanted, bool join, std::size_t codecsBefore);
    // The chosen tracks (TrackChoice.cpp): the sources' tracks of a kind (of the first input
    // in join mode), the sound tracks an output keeps (none: one stream, chosen by the run),
    // the subtitles it keeps as streams, and the one it burns in (into file.Burn).
    std::vector<TTrackInfo> SourceTracks(AVMediaType type, bool join) const;
    std::vector<TStreamSource> ChooseAudioSources(const AVOutputFormat &format, bool join);
    struct TSoftSubtitle
    {
        TStreamSource Source;
        std::string Encoder; // empty: copied
    };
    std::vector<TSoftSubtitle> ChooseSubtitles(
        const AVOutputFormat &format, bool join, bool videoWanted, TOutputFile &file);
    // Several streams of a kind, each from its source, with the kind's pending options.
    void NewStreamsFrom(TOutputFile &file, TMediaKind kind,
        const std::vector<std::pair<TStreamSource, std::string>> &sources);
    // A sound stream made from a chosen track takes its layout, rate and format unless chosen.
    void TakeSourceAudioParameters(const TStreamSource &source);
    // The burned-in subtitles, between the picture's filters and the sink; the filter the
    // chain starts with, or `sink` without burning.
    AVFilterContext *AppendSubtitleBurn(
        TOutputStream &ost, const TInputStream &ist, AVFilterContext *sink);
    // Picture subtitles burned in: their track decoded for it, the overlay after `last` (the
    // new last filter), each subtitle drawn on a canvas and one canvas given per picture.
    void PrepareBitmapBurns(TRun &run);
    AVFilterContext *AppendBitmapBurn(
        TOutputStream &ost, const TInputStream &ist, AVFilterContext *last, int width, int height);
    void DrawBurnCanvas(TInputStream &ist, const AVSubtitle &subtitle, std::int64_t pts);
    void PushBurnCanvas(TOutputStream &ost, const AVFrame &picture);
    bool UnregisterOutput(std::size_t codecsBefore, const std::string &text);
    void SetOutputMetadata(AVFormatContext &context);
    // A sound-only output keeps the first input's cover picture where its container takes one.
    void AddCoverStream(TOutputFile &file);
    std::string OutputFileError(
        const AVOutputFormat &format, const std::string &fileName, const std::string &ffName);
    void ApplyMuxerSettings(AVFormatContext &context);
    void JoinOutput(TOutputFile *registered);
    void SetupVideoEncoder(
        AVCodecContext *codec, const AVCodec *encoder, AVCodecID id, AVRational sampleAspect);
    // The encoder of a new stream: by name (throwing FindCodec's error) or guessed from the
    // format and file name; none for a subtitle stream without a name.
    const AVCodec *ResolveEncoder(
        TOutputFile &file, TMediaKind kind, std::string &codecName, AVCodecID &id);
    // A stream just added to an output file, as its kind's set-up goes on with it.
    struct TNewStream
    {
        TKindOptions &Pending; // the kind's options given since its last stream
        TOutputStreamSetup &Setup;
        const AVCodec *Encoder; // none for a copy
        AVCodecID Id;
        AVCodecContext *Codec; // Setup.Codec
        AVCodecContext *Defaults; // the kind's generic options
    };
    // Adds a stream of the kind to the file, with its encoder (see ResolveEncoder).
    TNewStream AddOutputStream(TOutputFile &file, TMediaKind kind);
    // The end of every new stream: its encoder noted for the run, the kind's pending options
    // (language, tags) consumed.
    void FinishOutputStream(const TNewStream &stream);

    // ---- the transcode (one run) ---------------------------------------------------------
    void Transcode();
    // The steps of the transcode loop.
    int ChooseInputFile(const TRun &run) const;
    bool FrameLimitReached(const TRun &run, int group) const;
    bool OutputSizeLimitReached();
    bool ReadAndProcessPacket(TRun &run, int &f);
    bool EndOfInput(TRun &run, int &f);
    void HandOverToNextGroup(TRun &run, int f);
    void ApplyInputTimeOffsets(int f, AVPacket &packet, AVRational timeBase) const;
    void CorrectDiscontinuity(
        const TInputStream &ist, int f, AVPacket &packet, const AVFormatContext *input);
    void DecodeAndReport(TRun &run, TInputStream &ist, int number, const AVPacket *packet, int f);
    void BuildInputStreams(TRun &run);
    void BuildOutputStreams(TRun &run);
    void CheckOutputStreams(TRun &run);
    void ConnectSource(TRun &run, TOutputStream &ost, TOutputFile &file, int n);
    int SelectSource(TRun &run, int outputSlot, AVMediaType type);
    // The attached picture a cover stream copies: of the slot's input in join mode, else of
    // the first input; -1 for none.
    int SelectCoverSource(const TRun &run, int outputSlot) const;
    void SetupStreamCopy(TOutputStream &ost, TInputStream &ist);
    void SetupEncoding(TRun &run, TOutputStream &ost, TInputStream &ist);
    void TurnUpright(TOutputStream &ost, const TInputStream &ist);
    // The picture's size, format and sample aspect as they come from the decoder (the run's
    // thread may not read a decoder that decodes on a thread of its own).
    void ConfigureFilters(TOutputStream &ost, const TInputStream &ist, int width, int height,
        AVPixelFormat format, AVRational sampleAspect);
    void CreateGraphEnds(TOutputStream &ost, const TInputStream &ist, int width, int height,
        AVPixelFormat format, AVRational sampleAspect);
    void LinkToSink(TOutputStream &ost, AVFilterContext *last, AVFilterContext *end);
    void OpenPassLog(TOutputStream &ost, int number);
    const AVCodec *ChosenEncoder(const TOutputStream &ost, std::size_t index) const;
    void OpenEncoders(TRun &run);
    void WatchRateControl(TRun &run, const AVCodecContext &codec, const AVCodec &encoder);
    void OpenBitstreamFilters(TRun &run);
    void OpenDecoders(TRun &run);
    void ChooseDecodeThreads(TRun &run);
    bool PicturesMayLagTheReading(const TRun &run) const;
    void OpenDecoder(TRun &run, TInputStream &ist);
    void InitInputClocks(TRun &run);
    void SetupSubtitleEncoding(TRun &run, TOutputStream &ost, TInputStream &ist);
    AVRational CopyTimeBase(const TOutputStream &ost, const TInputStream &ist) const;
    void CopyMetadataMaps();
    // Without metadata maps, every output takes the first input's tags (the task's own
    // stay), as the ffmpeg program does.
    void CopySourceMetadata();
    void CopyChapters();
    void WriteHeaders(TRun &run);
    void DumpMapping(TRun &run);
    void CloseCodecs();
    void PrintReport(TRun &run, bool isLast, int fileIndex);
    void FlushDecoders(TRun &run);
    void FlushBitstreamFilters(TRun &run);
    void WriteTrailers();
    // After a complete run: every plain output file opens, has the kinds of streams it was
    // made with and lasts what the run read for it; throws with the reason otherwise.
    void CheckOutputs(const TRun &run);
    // How long an output should last (µs; 0: not checked) and by how much it may fall short.
    struct TExpectedLength
    {
        std::int64_t LengthUs = 0;
        std::int64_t SlackUs = 0;
    };
    void CheckOutputFile(
        const TOutputFile &owner, const TExpectedLength &expected, std::int64_t writtenUs);
    TExpectedLength ExpectedLength(const TRun &run, const TOutputFile &owner) const;
    bool LengthLimited() const;
    // The part file takes the final name when the run finished, the stopped name when it was
    // stopped with something written; otherwise it is removed. A failed rename fails the run.
    void PublishOutputFile(TOutputFile &owner);
    bool MoveIntoPlace(TOutputFile &owner, const std::string &target);
    // A finished output more than 10 % away from the size it was aimed at.
    void CheckTargetSize(const std::string &fileName);
    // Logs a warning and keeps it for the run's outcome.
    void AddRunWarning(const std::string &text);
    int OutputPacket(TRun &run, TInputStream &ist, int number, const AVPacket *packet);
    // The steps of OutputPacket.
    void CopyToStreamCopies(TRun &run, TInputStream &ist, int number, const AVPacket &packet);
    std::int64_t CopiedPacketDuration(const TInputStream &ist, const AVPacket &packet) const;
    int DecodeSubtitlePacket(TRun &run, TInputStream &ist, int number, const AVPacket &packet);
    int DecodeFrames(TRun &run, TInputStream &ist, int number, const AVPacket *packet);
    int DecodeFramesOnThread(TRun &run, TInputStream &ist, int number, const AVPacket *packet);
    void TakeDecodedFrame(TRun &run, TInputStream &ist, int number, AVFrame *frame);
    void TakeAudioFrameTimes(TInputStream &ist, const AVFrame &frame) const;
    void TakeVideoFrameTimes(TInputStream &ist, const AVFrame &frame) const;
    void FlushStreamOutputs(TRun &run, const TInputStream &ist, int number);
    // Emulates the input rate ("re").
    void PaceToWallClock(const TInputStream &ist) const;
    // Emulates the input rate; false while the frame lies before the start position.
    bool ReadyForOutput(const TInputStream &ist) const;
    void DecodedAudio(TRun &run, TInputStream &ist, int number, AVFrame *frame);
    void DecodedVideo(TRun &run, TInputStream &ist, int number, AVFrame *frame);
    // Audio of one decoded frame, its first `skip` samples left out.
    void DoAudioOut(TOutputStream &ost, TInputStream &ist, const AVFrame *frame, int skip,
        double syncTime = -1);
    // Loudness normalisation (Loudness.cpp in the engine): the measuring pass before the
    // conversion, and the decoded sound through each stream's loudnorm graph.
    void MeasureLoudness(TRun &run);
    void NormaliseAudio(TOutputStream &ost, TInputStream &ist, const AVFrame *frame, int skip);
    void DrainNormalised(TOutputStream &ost, TInputStream &ist);
    // A resampler for the frame's layout, rate and format (rebuilt when they change).
    void PrepareResampler(TOutputStream &ost, const AVFrame *frame);
    void GrowConverted(TOutputStream &ost, int samples);
    // What the resampler still holds, into the FIFO.
    void DrainResampler(TOutputStream &ost);
    int AudioSyncCorrection(
        TOutputStream &ost, TInputStream &ist, double syncTime, int frameSamples);
    int KeepSoundGap(
        TOutputStream &ost, const TInputStream &ist, double syncTime, int frameSamples);
    void WriteSilence(TOutputStream &ost, int samples);
    void EncodeAudioFifo(TOutputStream &ost, bool flushing);
    void DoSubtitleOut(TOutputStream &ost, AVSubtitle &subtitle, std::int64_t pts);
    bool KeepWithinRecording(AVSubtitle &subtitle, std::int64_t pts) const;
    void WriteSubtitlePacket(TOutputStream &ost, TPacketPtr packet);
    void ReleaseSubtitles(int slot, bool final);
    void CopyPacket(TOutputStream &ost, TInputStream &ist, const AVPacket &packet);
    void FlushOutput(TRun &run, TOutputStream &ost);
    void EncodeVideoFrame(TOutputStream &ost, AVFrame *frame);
    void ReceivePackets(TOutputStream &ost, bool video);
    void WritePacket(TOutputStream &ost, AVPacket *packet);
    void MuxPacket(TOutputStream &ost, AVPacket *packet);
    void RunBitstreamChain(TOutputStream &ost, AVPacket *packet);
    void KeepDtsIncreasing(TOutputStream &ost, const AVFormatContext *output, AVPacket *packet);
    void PreProcessVideoFrame(TInputStream &ist, AVFrame *frame);
    void RunCustomHook(AVFrame *frame, std::int64_t timeUs);
    void DoVideoOut(TOutputStream &ost, TInputStream &ist, AVFrame *picture);
    // The steps of DoVideoOut, and the end of a stream's pictures.
    bool ConstantFrameRate(const TOutputStream &ost) const;
    int PictureCopies(TOutputStream &ost, double syncIpts);
    void EncodePictureCopies(TOutputStream &ost, TInputStream &ist, AVFrame *picture, int copies,
        std::int64_t ptsUs, std::int64_t duration);
    void RepeatLastPicture(TOutputStream &ost, TInputStream &ist);
    // A packet of a picture whose duration is known takes it; others last one frame.
    void SetPictureDuration(TOutputStream &ost, AVPacket *packet);
    // Every picture the graph has ready, encoded; a graph error ends the run.
    void EncodeFilteredPictures(TOutputStream &ost, TInputStream &ist);
    // False when the window cannot show frames any more (closed, or it failed).
    bool ShowPreviewFrame(TPreviewer &previewer, std::int64_t timeUs);
    void DeliverPreview(const AVFrame *frame, std::int64_t timeUs);
    void DoVideoStats(TOutputStream &ost, int frameSize);
    bool ToRgbBitmap(TRgbConversion &state, const AVFrame *picture);

    int maxFiles_;
    TJobTables job_; // the set-up's thread; the worker's while it runs
    TEngineStatistics stats_; // likewise
    TRunState state_;

    // Run machinery.
    // Start, Stop, StopOrNotify, Pause and Resume may come from different threads (a worker
    // starts the next task while the main thread pauses or stops): runLock_ makes each one
    // step. It is never held while waiting for a worker or calling out.
    std::mutex runLock_;
    TPauseGate gate_;
    std::unique_ptr<TConvertThread> thread_; // guarded by runLock_
    bool endClaimed_ = false; // a run started or its end was notified since Reset; runLock_
    bool pauseRequested_ = false; // Pause without a Resume since; guarded by runLock_
    std::thread terminateThread_; // the StopOrNotify delivery thread
    std::unique_ptr<TRun> run_; // the running transcode's tables (worker only)
    std::vector<AVCodecContext *> openedEncoders_; // worker only
    std::vector<AVCodecContext *> openedDecoders_; // worker only
    TRgbConversion hookRgb_, previewRgb_; // worker only
    std::unique_ptr<TPreviewer> previewer_; // guarded by the preview lock
    std::uint8_t previewFlags_ = 0; // guarded by the preview lock
    std::int64_t lastPreviewTime_ = 0; // worker only
    TFilePtr vstatsFile_; // worker only
    std::vector<std::uint8_t> subtitleOut_; // worker only, 1 MiB once a subtitle is encoded
    TStreamSource nextSource_; // the source of the stream being added; consumed by it
};

// The worker thread of one run: starts suspended, runs Execute, sets RunEvent at its end.
class TConvertThread
{
public:
    TConvertThread(TCustomFFmpeg &engine, TThreadPriority priority);
    ~TConvertThread();
    TConvertThread(const TConvertThread &) = delete;
    TConvertThread &operator=(const TConvertThread &) = delete;
    // Lets the run go unless the engine was paused meanwhile (it then waits for Resume).
    void Resume() { engine_.ReleaseStart(); }
    bool IsCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

private:
    TCustomFFmpeg &engine_;
    std::shared_ptr<std::atomic<bool>> abandoned_; // set when destroyed on its own thread
    std::thread thread_;
};

} // namespace vm
