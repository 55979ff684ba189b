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

TCustomFFmpeg::TCustomFFmpeg(int maxFiles) : maxFiles_(maxFiles)
{
    assert(maxFiles >= 1 && maxFiles <= kMaxFilesLimit && "MaxFiles must be 1..512");
    ResetDefaults();
}

TCustomFFmpeg::~TCustomFFmpeg()
{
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
        std::lock_guard<std::mutex> guard(runLock_);
        Running = false;
        StopRequested = false;
        Finished = false;
        Terminated = false;
        endClaimed_ = false;
        pauseRequested_ = false;
    }
}

void TCustomFFmpeg::ResetSetup()
{
    Cleanup();
    ResetDefaults();
    JoinMode = false;
    TotalDuration = -1;
    CreateOptionContexts();
}

void TCustomFFmpeg::ResetDefaults()
{
    static_cast<TEngineOptions &>(*this) = TEngineOptions {};
    static_cast<TEngineStatistics &>(*this) = TEngineStatistics {};
    InputTsOffsets.assign(static_cast<std::size_t>(maxFiles_), 0);
    InputTsScales.assign(static_cast<std::size_t>(maxFiles_), {});
    InputCodecs.clear();
    OutputCodecs.clear();
    StreamMaps.clear();
    MetaDataMaps.clear();
    Failed = false;
    ErrorMessage.clear();
}

void TCustomFFmpeg::CreateOptionContexts()
{
    for (int kind = 0; kind < mkCount; ++kind) {
        CodecOptions[kind].reset(ff::avcodec_alloc_context3(nullptr));
        if (CodecOptions[kind]) {
            CodecOptions[kind]->codec_type = MediaTypeOf(static_cast<TMediaKind>(kind));
        }
        CodecPrivateOptions[kind].reset();
    }
    FormatOptions.reset(ff::avformat_alloc_context());
    FormatPrivateOptions.reset();
    ScalerOptions.reset(ff::sws_getContext(16, 16, AV_PIX_FMT_YUV420P, 16, 16, AV_PIX_FMT_YUV420P,
        SwsFlags, nullptr, nullptr, nullptr));
    OptionNames.clear();
}

namespace {

// Deletes a file that exists with 0 bytes.
void DeleteIfEmpty(const std::string &fileName)
{
    struct stat st
    {
    };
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
    for (auto &options : CodecOptions) {
        options.reset();
    }
    for (auto &options : CodecPrivateOptions) {
        options.reset();
    }
    FormatOptions.reset();
    FormatPrivateOptions.reset();
    ScalerOptions.reset();
    OptionNames.clear();

    // Output files: close the byte stream, then delete a file that received nothing. In join
    // mode every slot holds the same file, owned once.
    for (auto &owner : OutputOwners) {
        AVFormatContext *context = owner->Context.get();
        if (context->oformat && !(context->oformat->flags & AVFMT_NOFILE)) {
            CloseAvio(&context->pb);
        }
        const std::string fileName = context->url ? FromFFmpegName(context->url) : "";
        owner->Streams.clear();
        owner->Context.reset();
        if (!owner->PartName.empty()) {
            PublishOutputFile(*owner);
        } else {
            DeleteIfEmpty(fileName);
        }
    }
    OutputFiles.clear();
    OutputOwners.clear();
    InputFiles.clear();

    IntraMatrix.clear();
    InterMatrix.clear();
    RcOverride.clear();
    VstatsFileName.clear();
    VideoCodecName.clear();
    AudioCodecName.clear();
    SubtitleCodecName.clear();
    VideoStandard.clear();
    VideoLanguage.clear();
    AudioLanguage.clear();
    SubtitleLanguage.clear();
    SubtitleCodecTag = 0;
    ReleaseVideoHooks(Vhooks);
}

void TCustomFFmpeg::SetRecordingTime(std::int64_t us)
{
    if (us != kNoTimestamp) {
        RecordingTime = us;
        TotalDuration = us;
    }
}

void TCustomFFmpeg::SetStartTime(std::int64_t us)
{
    if (us != kNoTimestamp) {
        StartTime = us;
    }
}

void TCustomFFmpeg::SetProgramId(int id)
{
    if (id >= 0) {
        ProgramId = id;
    }
}

void TCustomFFmpeg::SetVolume(int volume)
{
    if (volume >= 0) {
        AudioVolume = volume;
    }
}

void TCustomFFmpeg::SetMuxMaxDelay(float seconds)
{
    if (seconds > 0) {
        MuxMaxDelay = seconds;
    }
}

void TCustomFFmpeg::SetMuxPreload(float seconds)
{
    if (seconds > 0) {
        MuxPreload = seconds;
    }
}

void TCustomFFmpeg::Log(TLogLevel level, const std::string &text) const
{
    FFLogger().ReportMessage(this, level, text);
}

void TCustomFFmpeg::LogFormat(TLogLevel level, const char *format, ...) const
{
    va_list args;
    va_start(args, format);
    const std::string text = FormatV(format, args);
    va_end(args);
    Log(level, text);
}

} // namespace vm
