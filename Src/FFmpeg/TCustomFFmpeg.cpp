/*
 * Sets up and tears down one conversion job's state. The constructor and ResetDefaults bring the
 * option tables to their defaults. ResetSetup also releases the previous job and allocates fresh
 * FFmpeg option contexts. Cleanup frees those contexts, closes the outputs' byte streams and
 * publishes or deletes each output file. Reset and Cleanup return at once unless all converter
 * libraries are loaded, because their steps call into those libraries.
 */
#include "FFmpeg/TCustomFFmpeg.h"
#include "FFmpeg/TranscodeRun.h"

#include "FFmpegLoader/TFFmpegLoader.h"
#include "FFmpegLogger/TFFLogger.h"
#include "TextFormat.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cstdarg>
#include <cstdio>

namespace vm {

// Only defaults are set here; the option contexts stay empty until Reset or ResetSetup creates
// them.
TCustomFFmpeg::TCustomFFmpeg(int maxFiles) : maxFiles_(maxFiles)
{
    assert(maxFiles >= 1 && maxFiles <= kMaxFilesLimit && "MaxFiles must be 1..512");
    ResetDefaults();
}

TCustomFFmpeg::~TCustomFFmpeg()
{
    // Stopping and waiting comes first so the worker has ended before the thread objects and the
    // job tables it reads are released.
    Stop(true);
    if (terminateThread_.joinable()) {
        terminateThread_.join();
    }
    thread_.reset();
    Cleanup();
}

void TCustomFFmpeg::Reset()
{
    if (!TFFmpegLoader::Instance().AllLoaded(kConverterLibraries)) {
        return;
    }
    ResetSetup();
    {
        // The flags are cleared under runLock_ so Start and StopOrNotify on other threads see them
        // all at once; clearing endClaimed_ lets the next Start or StopOrNotify act again.
        std::lock_guard<std::mutex> guard(runLock_);
        state_.Running = false;
        state_.StopRequested = false;
        state_.Finished = false;
        state_.Terminated = false;
        endClaimed_ = false;
        pauseRequested_ = false;
    }
}

void TCustomFFmpeg::ResetSetup()
{
    // Cleanup runs before ResetDefaults so the old contexts and files are released before their
    // tables are replaced.
    Cleanup();
    ResetDefaults();
    job_.JoinMode = false;
    // -1 marks the length as unknown until SetRecordingTime or the inputs give one.
    stats_.TotalDuration = -1;
    CreateOptionContexts();
}

void TCustomFFmpeg::ResetDefaults()
{
    Options = TEngineOptions {};
    stats_ = TEngineStatistics {};
    // Each per-file table gets one entry per allowed file: offsets of 0 and scales of 0, which
    // means none.
    job_.InputTsOffsets.assign(static_cast<std::size_t>(maxFiles_), 0);
    job_.InputTsScales.assign(static_cast<std::size_t>(maxFiles_), {});
    job_.InputCodecs.clear();
    job_.OutputCodecs.clear();
    job_.StreamMaps.clear();
    job_.MetaDataMaps.clear();
    state_.Failed = false;
    state_.ErrorMessage.clear();
    state_.Warning.clear();
}

void TCustomFFmpeg::CreateOptionContexts()
{
    for (int kind = 0; kind < mkCount; ++kind) {
        // A codec context without a codec only carries the generic options of its media kind; a
        // failed allocation leaves the slot empty.
        job_.CodecOptions[kind].reset(ff::avcodec_alloc_context3(nullptr));
        if (job_.CodecOptions[kind]) {
            job_.CodecOptions[kind]->codec_type = MediaTypeOf(static_cast<TMediaKind>(kind));
        }
        job_.CodecPrivateOptions[kind].reset();
    }
    job_.FormatOptions.reset(ff::avformat_alloc_context());
    job_.FormatPrivateOptions.reset();
    // A 16×16 scaler exists only to hold scaler option values, starting from the SwsFlags that
    // ResetDefaults just restored.
    job_.ScalerOptions.reset(ff::sws_getContext(16, 16, AV_PIX_FMT_YUV420P, 16, 16,
        AV_PIX_FMT_YUV420P, Options.SwsFlags, nullptr, nullptr, nullptr));
    job_.OptionNames.clear();
}

namespace {

// Deletes a file that exists with 0 bytes.
void DeleteIfEmpty(const std::string &fileName)
{
    struct stat st
    {
    };
    // Only a regular file of exactly 0 bytes is removed; an empty name or a failed stat leaves
    // everything alone.
    if (!fileName.empty() && ::stat(fileName.c_str(), &st) == 0 && S_ISREG(st.st_mode)
        && st.st_size == 0) {
        ::unlink(fileName.c_str());
    }
}

} // namespace

void TCustomFFmpeg::Cleanup()
{
    if (!TFFmpegLoader::Instance().AllLoaded(kConverterLibraries)) {
        return;
    }
    for (auto &options : job_.CodecOptions) {
        options.reset();
    }
    for (auto &options : job_.CodecPrivateOptions) {
        options.reset();
    }
    job_.FormatOptions.reset();
    job_.FormatPrivateOptions.reset();
    job_.ScalerOptions.reset();
    job_.OptionNames.clear();

    // Output files: close the byte stream, then delete a file that received nothing. In join
    // mode every slot holds the same file, owned once.
    for (auto &owner : job_.OutputOwners) {
        AVFormatContext *context = owner->Context.get();
        // Muxers flagged AVFMT_NOFILE never opened a byte stream, so only the others have one to
        // close.
        if (context->oformat && !(context->oformat->flags & AVFMT_NOFILE)) {
            CloseAvio(&context->pb);
        }
        // The name is copied now because resetting the context below frees its url.
        const std::string fileName = context->url ? FromFFmpegName(context->url) : "";
        owner->Streams.clear();
        owner->Context.reset();
        // A part file is renamed or removed by PublishOutputFile; only a file without one is
        // checked for emptiness.
        if (!owner->PartName.empty()) {
            PublishOutputFile(*owner);
        } else {
            DeleteIfEmpty(fileName);
        }
    }
    job_.OutputFiles.clear();
    job_.OutputOwners.clear();
    job_.InputFiles.clear();

    Options.IntraMatrix.clear();
    Options.InterMatrix.clear();
    Options.RcOverride.clear();
    Options.VstatsFileName.clear();
    for (const TMediaKind kind : kOutputKinds) {
        Options.Kind[kind].CodecName.clear();
        Options.Kind[kind].Language.clear();
    }
    Options.Kind[mkSubtitle].CodecTag = 0;
    Options.VideoStandard.clear();
    ReleaseVideoHooks(job_.Vhooks);
}

void TCustomFFmpeg::SetRecordingTime(std::int64_t us)
{
    // TotalDuration follows the recording time, so progress is measured against the recorded
    // length.
    if (us != kNoTimestamp) {
        Options.RecordingTime = us;
        stats_.TotalDuration = us;
    }
}

void TCustomFFmpeg::SetStartTime(std::int64_t us)
{
    if (us != kNoTimestamp) {
        Options.StartTime = us;
    }
}

void TCustomFFmpeg::SetProgramId(int id)
{
    if (id >= 0) {
        Options.ProgramId = id;
    }
}

void TCustomFFmpeg::SetVolume(int volume)
{
    if (volume >= 0) {
        Options.AudioVolume = volume;
    }
}

void TCustomFFmpeg::SetMuxMaxDelay(float seconds)
{
    if (seconds > 0) {
        Options.MuxMaxDelay = seconds;
    }
}

void TCustomFFmpeg::SetMuxPreload(float seconds)
{
    if (seconds > 0) {
        Options.MuxPreload = seconds;
    }
}

void TCustomFFmpeg::Log(TLogLevel level, const std::string &text) const
{
    FFLogger().ReportMessage(this, level, text);
}

void TCustomFFmpeg::LogFormat(TLogLevel level, const char *format, ...) const
{
    va_list args;
    // The argument list is consumed once by FormatV and ended before the text is logged.
    va_start(args, format);
    const std::string text = FormatV(format, args);
    va_end(args);
    Log(level, text);
}

} // namespace vm
