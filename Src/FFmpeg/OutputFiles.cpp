// AddOutputFile and the stream-creation operations: output files from the pending options.
#include "FFmpeg/TCustomFFmpeg.h"
#include "FFmpegErrors.h"
#include "FFmpegLogger/TFFLogger.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <span>
#include <utility>

namespace vm {

namespace {

// The pending options of a kind that a new stream consumes: its language goes to the stream,
// the disable flag, codec name and copy flag are cleared.
void ConsumePendingKind(TKindOptions &pending, AVStream *stream)
{
    if (!pending.Language.empty() && stream) {
        ff::av_dict_set(&stream->metadata, "language", pending.Language.c_str(), 0);
        pending.Language.clear();
    }
    pending.Disable = false;
    pending.CodecName.clear();
    pending.StreamCopy = false;
}

// The codec a format uses by default for an output kind.
AVCodecID FormatDefaultCodec(const AVOutputFormat &format, TMediaKind kind)
{
    return kind == mkVideo ? format.video_codec
        : kind == mkAudio  ? format.audio_codec
                           : format.subtitle_codec;
}

// "start,end,q/start,end,q/..." as rate-control override entries (FFmpeg's own allocation,
// freed with the codec context).
bool ParseRcOverride(AVCodecContext *codec, const std::string &text)
{
    std::vector<RcOverride> entries;
    const char *p = text.c_str();
    while (*p) {
        char *end = nullptr;
        RcOverride entry {};
        entry.start_frame = static_cast<int>(std::strtol(p, &end, 10));
        if (end == p || *end == '\0') {
            return false;
        }
        p = end + 1;
        entry.end_frame = static_cast<int>(std::strtol(p, &end, 10));
        if (end == p || *end == '\0') {
            return false;
        }
        p = end + 1;
        const long q = std::strtol(p, &end, 10);
        if (end == p) {
            return false;
        }
        if (q > 0) {
            entry.qscale = static_cast<int>(q);
            entry.quality_factor = 1.0f;
        } else {
            entry.qscale = 0;
            entry.quality_factor = static_cast<float>(-q) / 100.0f;
        }
        entries.push_back(entry);
        p = end;
        if (*p == '/') {
            ++p;
        } else if (*p) {
            return false;
        }
    }
    if (entries.empty()) {
        return true;
    }
    auto *copy = static_cast<RcOverride *>(ff::av_malloc(entries.size() * sizeof(RcOverride)));
    if (!copy) {
        return false;
    }
    std::copy(entries.begin(), entries.end(), copy);
    codec->rc_override = copy;
    codec->rc_override_count = static_cast<int>(entries.size());
    return true;
}

std::uint16_t *CopyMatrix(const std::vector<std::uint16_t> &matrix)
{
    auto *copy = static_cast<std::uint16_t *>(ff::av_malloc(64 * sizeof(std::uint16_t)));
    if (copy) {
        std::copy(matrix.begin(), matrix.end(), copy);
    }
    return copy;
}

void ChoosePixelFormat(AVCodecContext *codec, const AVCodec *encoder)
{
    if (!encoder || !encoder->pix_fmts) {
        return;
    }
    const AVPixelFormat *formats = encoder->pix_fmts;
    if (codec->codec_id == AV_CODEC_ID_MJPEG) {
        if (codec->strict_std_compliance < 0
            && (codec->pix_fmt == AV_PIX_FMT_YUV420P || codec->pix_fmt == AV_PIX_FMT_YUV422P)) {
            return;
        }
        // The MJPEG encoder of FFmpeg 5.1 takes limited-range YUV only with a lowered
        // strictness: offer it the full-range formats.
        static const AVPixelFormat kFullRange[]
            = {AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUVJ444P, AV_PIX_FMT_NONE};
        formats = kFullRange;
    }
    for (const AVPixelFormat *f = formats; *f != AV_PIX_FMT_NONE; ++f) {
        if (*f == codec->pix_fmt) {
            return;
        }
    }
    codec->pix_fmt = formats[0];
}

// A header flag on the stream's codec and on the kind's option defaults alike.
void SetCodecFlag(
    AVCodecContext *codec, AVCodecContext *defaults, int AVCodecContext::*field, int flag)
{
    codec->*field |= flag;
    if (defaults) {
        defaults->*field |= flag;
    }
}

void ChooseSampleFormat(AVCodecContext *codec, const AVCodec *encoder)
{
    if (!encoder || !encoder->sample_fmts) {
        return;
    }
    for (const AVSampleFormat *f = encoder->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f) {
        if (*f == codec->sample_fmt) {
            return;
        }
    }
    codec->sample_fmt = encoder->sample_fmts[0];
}

// The layout an encoder takes that is nearest to the source's: the same layout, else the
// same channel count, else stereo for a source of more than two channels (a downmix), else
// the most channels below the source's, else the fewest above.
const AVChannelLayout *NearestLayout(const AVChannelLayout &source, const AVChannelLayout *layouts)
{
    const int channels = source.nb_channels;
    const AVChannelLayout *sameCount = nullptr;
    const AVChannelLayout *stereo = nullptr;
    const AVChannelLayout *below = nullptr;
    const AVChannelLayout *above = nullptr;
    for (const AVChannelLayout *l = layouts; l->nb_channels != 0; ++l) {
        if (ff::av_channel_layout_compare(l, &source) == 0) {
            return l;
        }
        const int n = l->nb_channels;
        if (n == channels && !sameCount) {
            sameCount = l;
        }
        if (n == 2 && !stereo) {
            stereo = l;
        }
        if (n < channels && (!below || n > below->nb_channels)) {
            below = l;
        }
        if (n > channels && (!above || n < above->nb_channels)) {
            above = l;
        }
    }
    if (sameCount) {
        return sameCount;
    }
    if (channels > 2 && stereo) {
        return stereo;
    }
    return below ? below : above;
}

// The attached picture (cover) of an input, null for none.
const AVStream *AttachedPicture(const AVFormatContext &input)
{
    for (unsigned s = 0; s < input.nb_streams; ++s) {
        const AVStream *stream = input.streams[s];
        if ((stream->disposition & AV_DISPOSITION_ATTACHED_PIC)
            && stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            return stream;
        }
    }
    return nullptr;
}

// The containers that keep a PNG or JPEG cover beside the sound: MP3 (an ID3 picture), M4A,
// MP4 and MOV (the "covr" atom) and FLAC (a picture block). Ogg, WMA, WAV and the raw
// formats of FFmpeg 5.1 cannot hold one.
bool HoldsCover(const AVOutputFormat &format, AVCodecID picture)
{
    static const char *const kMuxers[] = {"mp3", "ipod", "mp4", "mov", "flac"};
    if (picture != AV_CODEC_ID_PNG && picture != AV_CODEC_ID_MJPEG) {
        return false;
    }
    return std::any_of(std::begin(kMuxers), std::end(kMuxers),
        [&format](const char *name) { return std::strcmp(format.name, name) == 0; });
}

} // namespace

void TCustomFFmpeg::ChooseChannelLayout(AVCodecContext *codec, const AVCodec *encoder)
{
    if (!encoder || !encoder->ch_layouts || encoder->ch_layouts[0].nb_channels == 0) {
        return;
    }
    const AVChannelLayout *nearest = NearestLayout(codec->ch_layout, encoder->ch_layouts);
    if (!nearest || ff::av_channel_layout_compare(nearest, &codec->ch_layout) == 0) {
        return;
    }
    char from[64] = "";
    char to[64] = "";
    ff::av_channel_layout_describe(&codec->ch_layout, from, sizeof from);
    ff::av_channel_layout_describe(nearest, to, sizeof to);
    LogFormat(llWarning, "The %s encoder cannot take the channel layout %s; using %s",
        encoder->name, from, to);
    ff::av_channel_layout_uninit(&codec->ch_layout);
    ff::av_channel_layout_copy(&codec->ch_layout, nearest);
}

// A rate the user chose goes to the closest listed rate; a rate taken from the source goes to
// the nearest listed rate at or above it (no loss of bandwidth), else the highest.
void TCustomFFmpeg::ChooseSampleRate(AVCodecContext *codec, const AVCodec *encoder)
{
    if (!encoder || !encoder->supported_samplerates || !encoder->supported_samplerates[0]) {
        return;
    }
    const int wanted = Options.AudioSampleRate;
    int best = encoder->supported_samplerates[0];
    if (Options.AudioSampleRateChosen) {
        for (const int *r = encoder->supported_samplerates; *r; ++r) {
            if (std::abs(*r - wanted) < std::abs(best - wanted)) {
                best = *r;
            }
        }
    } else {
        int higher = 0;
        int highest = 0;
        for (const int *r = encoder->supported_samplerates; *r; ++r) {
            if (*r >= wanted && (higher == 0 || *r < higher)) {
                higher = *r;
            }
            highest = std::max(highest, *r);
        }
        best = higher != 0 ? higher : highest;
    }
    if (best != wanted) {
        LogFormat(
            llWarning, "Requested sampling rate unsupported using closest supported (%d)", best);
    }
    codec->sample_rate = best;
}

bool TCustomFFmpeg::FailOutput(const std::string &text)
{
    lastError_ = text;
    return false;
}

int TCustomFFmpeg::AddOutputFile(const std::string &fileName, bool join)
{
    if (job_.JoinMode) {
        FailOutput("Cannot join more than one output file.");
        return -1;
    }
    if (OutputFileCount() >= maxFiles_) {
        FailOutput("Too many output files (at most " + std::to_string(maxFiles_) + ")");
        return -1;
    }
    Options.FiltersInUse = !Options.VideoFilters.empty();
    const std::string ffName = ToFFmpegName(fileName);
    const AVOutputFormat *format = ChooseOutputFormat(fileName, ffName);
    if (!format) {
        return -1;
    }
    AVFormatContext *rawContext = nullptr;
    if (ff::avformat_alloc_output_context2(&rawContext, format, nullptr, ffName.c_str()) < 0
        || !rawContext) {
        throw FFmpegException("avformat_alloc_context failed");
    }
    auto file = std::make_unique<TOutputFile>();
    file->Context.reset(rawContext);
    AVFormatContext *context = rawContext;

    std::array<bool, 3> wanted {};
    if (!WantedStreamKinds(*format, join, wanted)) {
        return -1;
    }
    // The encoders of a file that is not registered leave the list again, so that it stays
    // in step with the streams of the registered files.
    const std::size_t codecsBefore = job_.OutputCodecs.size();
    if (!CreateOutputStreams(*file, wanted, join, codecsBefore)) {
        return -1;
    }
    if (!wanted[0] && wanted[1] && job_.StreamMaps.empty() && InputFileCount() > 0) {
        AddCoverStream(*file);
    }
    SetOutputMetadata(*context);
    if (const std::string error = OutputFileError(*format, fileName, ffName); !error.empty()) {
        UnregisterOutput(codecsBefore, error);
        return -1;
    }
    ApplyMuxerSettings(*context);
    Options.StreamIdMap.fill(0);

    TOutputFile *registered = file.get();
    job_.OutputOwners.push_back(std::move(file));
    job_.OutputFiles.push_back(registered);
    if (join && InputFileCount() > 1) {
        JoinOutput(registered);
    }
    return OutputFileCount();
}

// The container of a new output: forced ("f", consumed) or guessed from the file name; null
// with LastError when there is none.
const AVOutputFormat *TCustomFFmpeg::ChooseOutputFormat(
    const std::string &fileName, const std::string &ffName)
{
    if (Options.ForcedFormat.empty()) {
        const AVOutputFormat *format = ff::av_guess_format(nullptr, ffName.c_str(), nullptr);
        if (!format) {
            FailOutput("Unable to find a suitable output format for '" + fileName + "'");
        }
        return format;
    }
    const AVOutputFormat *format
        = ff::av_guess_format(Options.ForcedFormat.c_str(), nullptr, nullptr);
    if (!format) {
        FailOutput("Requested output format '" + Options.ForcedFormat
            + "' is not a suitable output format");
        return nullptr;
    }
    Options.ForcedFormat.clear();
    return format;
}

// The kinds of stream (video, audio, subtitle) of a new output: wanted by the options or the
// format, present in the inputs (in join mode the first), not disabled. False with LastError
// for an input stream of no known kind.
bool TCustomFFmpeg::WantedStreamKinds(
    const AVOutputFormat &format, bool join, std::array<bool, 3> &wanted)
{
    for (std::size_t k = 0; k < kOutputKinds.size(); ++k) {
        const TKindOptions &pending = Options.Kind[kOutputKinds[k]];
        wanted[k] = pending.StreamCopy
            || FormatDefaultCodec(format, kOutputKinds[k]) != AV_CODEC_ID_NONE
            || !pending.CodecName.empty();
    }
    if (InputFileCount() > 0) {
        std::array<bool, 3> present {};
        const int scanned = join ? 1 : InputFileCount();
        for (int i = 0; i < scanned; ++i) {
            const AVFormatContext *input = InputContext(i);
            for (unsigned s = 0; s < input->nb_streams; ++s) {
                const AVMediaType type = input->streams[s]->codecpar->codec_type;
                if (type < AVMEDIA_TYPE_UNKNOWN || type > AVMEDIA_TYPE_ATTACHMENT) {
                    return FailOutput("check_audio_video_sub_inputs fail: invalid codec_type of "
                                      "input file");
                }
                for (std::size_t k = 0; k < kOutputKinds.size(); ++k) {
                    present[k] = present[k] || KindOf(type) == kOutputKinds[k];
                }
            }
        }
        for (std::size_t k = 0; k < wanted.size(); ++k) {
            wanted[k] = wanted[k] && present[k];
        }
    }
    for (std::size_t k = 0; k < kOutputKinds.size(); ++k) {
        wanted[k] = wanted[k] && !Options.Kind[kOutputKinds[k]].Disable;
    }
    return true;
}

// A stream of every wanted kind (video, audio, subtitle): the sound tracks and subtitles chosen
// for the output, each from its track; false with LastError when one cannot be made.
bool TCustomFFmpeg::CreateOutputStreams(
    TOutputFile &file, const std::array<bool, 3> &wanted, bool join, std::size_t codecsBefore)
{
    const AVOutputFormat &format = *file.Context->oformat;
    const char *step = "new_video_stream fail: ";
    try {
        if (wanted[0]) {
            NewVideoStream(file);
        }
        step = "new_audio_stream fail: ";
        if (wanted[1]) {
            std::vector<std::pair<TStreamSource, std::string>> sources;
            for (const TStreamSource &source : ChooseAudioSources(format, join)) {
                sources.emplace_back(source, std::string());
            }
            if (sources.empty()) {
                NewAudioStream(file);
            } else {
                NewStreamsFrom(file, mkAudio, sources);
            }
        }
        Options.AudioTracks.clear();
        step = "new_subtitle_stream fail: ";
        const TKindOptions &subtitles = Options.Kind[mkSubtitle];
        // Named subtitle codecs, copies, joins and outputs without inputs keep the plain rule:
        // one stream of the format's (or the named) codec.
        if (InputFileCount() == 0 || join || !subtitles.CodecName.empty() || subtitles.StreamCopy) {
            if (wanted[2]) {
                NewSubtitleStream(file);
            }
        } else {
            std::vector<std::pair<TStreamSource, std::string>> sources;
            for (const TSoftSubtitle &kept : ChooseSubtitles(format, join, wanted[0], file)) {
                sources.emplace_back(kept.Source, kept.Encoder.empty() ? "copy" : kept.Encoder);
            }
            if (!sources.empty() && !subtitles.Disable) {
                NewStreamsFrom(file, mkSubtitle, sources);
            }
        }
        Options.Subtitles.clear();
    } catch (const std::exception &e) {
        Options.AudioTracks.clear();
        Options.Subtitles.clear();
        nextSource_ = {};
        return UnregisterOutput(codecsBefore, step + std::string(e.what()));
    }
    return true;
}

void TCustomFFmpeg::NewStreamsFrom(TOutputFile &file, TMediaKind kind,
    const std::vector<std::pair<TStreamSource, std::string>> &sources)
{
    const TKindOptions pending = Options.Kind[kind];
    const TDictionaryPtr privateOptions = std::move(job_.CodecPrivateOptions[kind]);
    for (const auto &[source, codec] : sources) {
        Options.Kind[kind] = pending;
        if (codec == "copy") {
            Options.Kind[kind].StreamCopy = true;
        } else if (!codec.empty()) {
            Options.Kind[kind].CodecName = codec;
        }
        AVDictionary *copy = nullptr;
        if (privateOptions) {
            ff::av_dict_copy(&copy, privateOptions.get(), 0);
        }
        job_.CodecPrivateOptions[kind].reset(copy);
        nextSource_ = source;
        if (kind == mkAudio) {
            NewAudioStream(file);
        } else {
            NewSubtitleStream(file);
        }
    }
}

// The encoders named for an output that is not registered leave the list again; false with
// the text as LastError.
bool TCustomFFmpeg::UnregisterOutput(std::size_t codecsBefore, const std::string &text)
{
    job_.OutputCodecs.resize(codecsBefore);
    return FailOutput(text);
}

// Creation time and metadata (consumed); for a repeated key the earliest pair wins.
void TCustomFFmpeg::SetOutputMetadata(AVFormatContext &context)
{
    if (Options.RecTimestamp != 0) {
        const std::time_t seconds = static_cast<std::time_t>(Options.RecTimestamp);
        std::tm utc {};
        ::gmtime_r(&seconds, &utc);
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000000Z", &utc);
        ff::av_dict_set(&context.metadata, "creation_time", text, 0);
    }
    for (auto pair = Options.Metadata.rbegin(); pair != Options.Metadata.rend(); ++pair) {
        ff::av_dict_set(&context.metadata, pair->first.c_str(), pair->second.c_str(), 0);
    }
    Options.Metadata.clear();
}

void TCustomFFmpeg::AddCoverStream(TOutputFile &file)
{
    const AVStream *picture = AttachedPicture(*InputContext(0));
    if (!picture) {
        return;
    }
    AVFormatContext *context = file.Context.get();
    const AVCodecID id = picture->codecpar->codec_id;
    if (!HoldsCover(*context->oformat, id)) {
        LogFormat(llInfo, "The cover picture (%s) is left out: the %s container cannot hold it",
            ff::avcodec_get_name(id), context->oformat->name);
        return;
    }
    TCodecContextPtr codec(ff::avcodec_alloc_context3(nullptr));
    AVStream *stream = codec ? ff::avformat_new_stream(context, nullptr) : nullptr;
    if (!stream) {
        Log(llWarning, "The cover picture is left out: no memory for its stream");
        return;
    }
    codec->codec_type = AVMEDIA_TYPE_VIDEO;
    TOutputStreamSetup setup;
    setup.Stream = stream;
    setup.Codec = std::move(codec);
    setup.StreamCopy = true;
    setup.Cover = true;
    file.Streams.push_back(std::move(setup));
    job_.OutputCodecs.push_back(nullptr);
}

// Why the output's file name cannot be used (empty when it can): a numbered name the format
// needs, or a file that cannot be written. The file is only checked now; it is created (an
// existing file overwritten) when the run starts, so that a queued task holds no file open.
std::string TCustomFFmpeg::OutputFileError(
    const AVOutputFormat &format, const std::string &fileName, const std::string &ffName)
{
    if ((format.flags & AVFMT_NEEDNUMBER) && !ff::av_filename_number_test(ffName.c_str())) {
        return FormatAvError(fileName, AVERROR(EDOM));
    }
    if (!(format.flags & AVFMT_NOFILE)) {
        if (const int error = CheckWritable(fileName); error < 0) {
            return FormatAvError(fileName, error);
        }
    }
    return {};
}

// The muxer's delay, preload, loop count and the accepted and private format options.
void TCustomFFmpeg::ApplyMuxerSettings(AVFormatContext &context)
{
    context.max_delay = static_cast<int>(Options.MuxMaxDelay * 1000000);
    if (Options.MuxPreload > 0 && context.priv_data
        && ff::av_opt_find(context.priv_data, "preload", nullptr, 0, 0)) {
        ff::av_opt_set_int(context.priv_data, "preload",
            static_cast<std::int64_t>(Options.MuxPreload * 1000000), 0);
    }
    context.flags |= AVFMT_FLAG_NONBLOCK;
    if (context.priv_data && ff::av_opt_find(context.priv_data, "loop", nullptr, 0, 0)) {
        ff::av_opt_set_int(context.priv_data, "loop", Options.LoopOutput, 0);
    }
    if (job_.FormatOptions) {
        CopyAcceptedOptions(&context, job_.FormatOptions.get(), AV_OPT_FLAG_ENCODING_PARAM);
    }
    if (job_.FormatPrivateOptions && context.priv_data) {
        AVDictionary *privateOptions = job_.FormatPrivateOptions.release();
        ff::av_opt_set_dict(context.priv_data, &privateOptions);
        ff::av_dict_free(&privateOptions);
    }
}

// Join: every further input file writes into this same file, and the job lasts as long as
// the inputs together.
void TCustomFFmpeg::JoinOutput(TOutputFile *registered)
{
    job_.JoinMode = true;
    std::int64_t total = 0;
    for (int i = 0; i < InputFileCount(); ++i) {
        const std::int64_t duration = InputContext(i)->duration;
        if (duration != AV_NOPTS_VALUE && duration > 0) {
            total += duration;
        }
    }
    stats_.TotalDuration = total == 0 ? -1 : total;
    for (int i = 1; i < InputFileCount() && OutputFileCount() < maxFiles_; ++i) {
        job_.OutputFiles.push_back(registered);
    }
}

// 0 when the file can be written (it exists and is writable, or its folder takes new files),
// else the error code of the reason.
int TCustomFFmpeg::CheckWritable(const std::string &fileName)
{
    if (::access(fileName.c_str(), F_OK) == 0) {
        return ::access(fileName.c_str(), W_OK) == 0 ? 0 : AVERROR(errno);
    }
    if (errno != ENOENT) {
        return AVERROR(errno);
    }
    std::string folder = fileName.substr(0, fileName.find_last_of('/') + 1);
    if (folder.empty()) {
        folder = ".";
    }
    struct stat info
    {
    };
    if (::stat(folder.c_str(), &info) != 0) {
        return AVERROR(errno);
    }
    if (!S_ISDIR(info.st_mode)) {
        return AVERROR(ENOTDIR);
    }
    return ::access(folder.c_str(), W_OK | X_OK) == 0 ? 0 : AVERROR(errno);
}

AVCodecID TCustomFFmpeg::DefaultSubtitleCodec(const AVOutputFormat *format) const
{
    const AVCodecID guessed = format->subtitle_codec;
    int textSources = 0;
    int bitmapSources = 0;
    for (int i = 0; i < InputFileCount(); ++i) {
        const AVFormatContext *input = InputContext(i);
        for (unsigned s = 0; s < input->nb_streams; ++s) {
            const AVCodecDescriptor *d
                = ff::avcodec_descriptor_get(input->streams[s]->codecpar->codec_id);
            if (d && d->type == AVMEDIA_TYPE_SUBTITLE) {
                textSources += (d->props & AV_CODEC_PROP_TEXT_SUB) ? 1 : 0;
                bitmapSources += (d->props & AV_CODEC_PROP_BITMAP_SUB) ? 1 : 0;
            }
        }
    }
    const AVCodecDescriptor *wanted = ff::avcodec_descriptor_get(guessed);
    const bool bitmaps = bitmapSources > 0 && textSources == 0;
    if (!wanted || (bitmaps == ((wanted->props & AV_CODEC_PROP_BITMAP_SUB) != 0))) {
        return guessed;
    }
    static const AVCodecID kBitmap[] = {AV_CODEC_ID_DVD_SUBTITLE, AV_CODEC_ID_DVB_SUBTITLE};
    static const AVCodecID kText[]
        = {AV_CODEC_ID_ASS, AV_CODEC_ID_SUBRIP, AV_CODEC_ID_MOV_TEXT, AV_CODEC_ID_WEBVTT};
    for (const AVCodecID id :
        bitmaps ? std::span<const AVCodecID>(kBitmap) : std::span<const AVCodecID>(kText)) {
        if (ff::avformat_query_codec(format, id, FF_COMPLIANCE_NORMAL) == 1
            && ff::avcodec_find_encoder(id)) {
            return id;
        }
    }
    return guessed;
}

const AVCodec *TCustomFFmpeg::ResolveEncoder(
    TOutputFile &file, TMediaKind kind, std::string &codecName, AVCodecID &id)
{
    AVCodecContext *defaults = job_.CodecOptions[kind].get();
    AVFormatContext *context = file.Context.get();
    if (kind == mkSubtitle && codecName.empty()) {
        // No subtitle encoder named: the container's own (ASS for Matroska, MOV text for MP4),
        // or one of the sources' kind the container takes (bitmaps stay bitmaps).
        id = DefaultSubtitleCodec(context->oformat);
        if (const AVCodec *encoder = ff::avcodec_find_encoder(id)) {
            codecName = encoder->name;
        }
    }
    if (!codecName.empty() || kind == mkSubtitle) {
        if (!FindCodec(codecName, MediaTypeOf(kind), id,
                defaults ? defaults->strict_std_compliance : 0, true)) {
            codecName.clear();
            throw FFmpegException(lastError_);
        }
        return codecName.empty() ? nullptr : FindEncoderByName(codecName);
    }
    id = ff::av_guess_codec(context->oformat, nullptr, context->url, nullptr, MediaTypeOf(kind));
    return ff::avcodec_find_encoder(id);
}

TCustomFFmpeg::TNewStream TCustomFFmpeg::AddOutputStream(TOutputFile &file, TMediaKind kind)
{
    TKindOptions &pending = Options.Kind[kind];
    AVCodecID id = AV_CODEC_ID_NONE;
    const AVCodec *encoder
        = pending.StreamCopy ? nullptr : ResolveEncoder(file, kind, pending.CodecName, id);
    AVFormatContext *context = file.Context.get();
    const unsigned existing = context->nb_streams;
    AVStream *stream = ff::avformat_new_stream(context, nullptr);
    // The encoder's own defaults (libx264 refuses FFmpeg's generic ones), the accepted options
    // on top of them later.
    TCodecContextPtr codec(stream ? ff::avcodec_alloc_context3(encoder) : nullptr);
    if (!stream || !codec) {
        pending.CodecName.clear();
        throw FFmpegException("Could not alloc stream");
    }
    stream->id = existing < static_cast<unsigned>(MAX_STREAMS) ? Options.StreamIdMap[existing] : 0;
    codec->codec_type = MediaTypeOf(kind);
    codec->thread_count = Options.ThreadCount;

    if (pending.CodecTag != 0) {
        codec->codec_tag = pending.CodecTag;
    }
    TOutputStreamSetup setup;
    setup.Source = std::exchange(nextSource_, TStreamSource {});
    setup.Stream = stream;
    setup.Codec = std::move(codec);
    setup.BitstreamFilters = std::move(pending.BitstreamFilters);
    pending.BitstreamFilters.clear();
    file.Streams.push_back(std::move(setup));
    TOutputStreamSetup &added = file.Streams.back();
    return TNewStream {
        pending, added, encoder, id, added.Codec.get(), job_.CodecOptions[kind].get()};
}

void TCustomFFmpeg::FinishOutputStream(const TNewStream &stream)
{
    job_.OutputCodecs.push_back(stream.Encoder);
    ConsumePendingKind(stream.Pending, stream.Setup.Stream);
}

void TCustomFFmpeg::NewVideoStream(TOutputFile &file)
{
    const TNewStream added = AddOutputStream(file, mkVideo);
    const auto &[pending, setup, encoder, id, codec, defaults] = added;
    AVFormatContext *context = file.Context.get();

    // Global headers: asked for, or left to the format.
    if ((Options.VideoGlobalHeader & 1)
        || (Options.VideoGlobalHeader == 0 && (context->oformat->flags & AVFMT_GLOBALHEADER))) {
        SetCodecFlag(codec, defaults, &AVCodecContext::flags, AV_CODEC_FLAG_GLOBAL_HEADER);
    }
    if (Options.VideoGlobalHeader & 2) {
        SetCodecFlag(codec, defaults, &AVCodecContext::flags2, AV_CODEC_FLAG2_LOCAL_HEADER);
    }
    const double pictureAspect = Options.FrameWidth != 0 && Options.FrameHeight != 0
        ? static_cast<double>(Options.FrameAspectRatio) * Options.FrameHeight / Options.FrameWidth
        : static_cast<double>(Options.FrameAspectRatio) * 3.0 / 4.0;
    const AVRational sampleAspect = ff::av_d2q(pictureAspect, 255);

    if (pending.StreamCopy) {
        setup.StreamCopy = true;
        codec->sample_aspect_ratio = sampleAspect;
        setup.Stream->sample_aspect_ratio = sampleAspect;
    } else {
        SetupVideoEncoder(codec, encoder, id, sampleAspect);
        setup.Stream->sample_aspect_ratio = sampleAspect;
        setup.PrivateOptions = std::move(job_.CodecPrivateOptions[mkVideo]);
    }
    setup.Shape = Options.PictureShape;
    setup.DiscAspects = Options.DiscAspects;
    FinishOutputStream(added);
    Options.FramePixFmt = -1;
    Options.PictureShape = psStretch;
    Options.DiscAspects = daAny;
}

// The encoder settings of a new video stream: the accepted options, rate, size, pixel format,
// quality, matrices, rate control and passes.
void TCustomFFmpeg::SetupVideoEncoder(
    AVCodecContext *codec, const AVCodec *encoder, AVCodecID id, AVRational sampleAspect)
{
    AVCodecContext *defaults = job_.CodecOptions[mkVideo].get();
    AVRational rate = Options.FrameRate.num ? Options.FrameRate : AVRational {25, 1};
    codec->codec_id = id;
    if (defaults) {
        CopyAcceptedOptions(codec, defaults, AV_OPT_FLAG_VIDEO_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
    }
    if (encoder && encoder->supported_framerates && !Options.ForceFps) {
        rate = encoder->supported_framerates[ff::av_find_nearest_q_idx(
            rate, encoder->supported_framerates)];
    }
    codec->time_base = AVRational {rate.den, rate.num};
    codec->framerate = rate;
    codec->width = Options.FrameWidth;
    codec->height = Options.FrameHeight;
    codec->sample_aspect_ratio = sampleAspect;
    codec->pix_fmt = static_cast<AVPixelFormat>(Options.FramePixFmt);
    ChoosePixelFormat(codec, encoder);
    if (Options.IntraOnly) {
        codec->gop_size = 0;
    }
    if (Options.VideoQScale != 0 || Options.SameQuality) {
        codec->flags |= AV_CODEC_FLAG_QSCALE;
        codec->global_quality = static_cast<int>(FF_QP2LAMBDA * Options.VideoQScale);
    }
    if (!Options.IntraMatrix.empty()) {
        codec->intra_matrix = CopyMatrix(Options.IntraMatrix);
    }
    if (!Options.InterMatrix.empty()) {
        codec->inter_matrix = CopyMatrix(Options.InterMatrix);
    }
    if (!ParseRcOverride(codec, Options.RcOverride)) {
        Options.Kind[mkVideo].CodecName.clear();
        throw FFmpegException("error parsing rc_override");
    }
    if (codec->rc_initial_buffer_occupancy == 0) {
        codec->rc_initial_buffer_occupancy = codec->rc_buffer_size * 3 / 4;
    }
    codec->intra_dc_precision = Options.IntraDcPrecision - 8;
    if (Options.DoPsnr) {
        codec->flags |= AV_CODEC_FLAG_PSNR;
    }
    if (Options.DoPass == 1) {
        codec->flags |= AV_CODEC_FLAG_PASS1;
    } else if (Options.DoPass == 2) {
        codec->flags |= AV_CODEC_FLAG_PASS2;
    }
}

void TCustomFFmpeg::NewAudioStream(TOutputFile &file)
{
    const TNewStream added = AddOutputStream(file, mkAudio);
    const auto &[pending, setup, encoder, id, codec, defaults] = added;
    AVFormatContext *context = file.Context.get();
    if (setup.Source.IsSet()) {
        TakeSourceAudioParameters(setup.Source);
    }
    if (context->oformat->flags & AVFMT_GLOBALHEADER) {
        SetCodecFlag(codec, defaults, &AVCodecContext::flags, AV_CODEC_FLAG_GLOBAL_HEADER);
    }
    // The layout of the input when it has as many channels as asked for, else the default
    // layout of that many channels.
    ff::av_channel_layout_uninit(&codec->ch_layout);
    if (Options.ChannelLayout != 0
        && std::popcount(static_cast<std::uint64_t>(Options.ChannelLayout))
            == Options.AudioChannels) {
        ff::av_channel_layout_from_mask(
            &codec->ch_layout, static_cast<std::uint64_t>(Options.ChannelLayout));
    } else {
        ff::av_channel_layout_default(&codec->ch_layout, Options.AudioChannels);
    }
    codec->sample_rate = Options.AudioSampleRate;

    if (pending.StreamCopy) {
        setup.StreamCopy = true;
    } else {
        if (defaults) {
            CopyAcceptedOptions(
                codec, defaults, AV_OPT_FLAG_AUDIO_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
        }
        codec->codec_id = id;
        if (Options.AudioQScale > kAudioQScaleNone) {
            codec->flags |= AV_CODEC_FLAG_QSCALE;
            codec->global_quality = static_cast<int>(FF_QP2LAMBDA * Options.AudioQScale);
        }
        codec->sample_fmt = static_cast<AVSampleFormat>(Options.AudioSampleFmt);
        ChooseSampleFormat(codec, encoder);
        ChooseSampleRate(codec, encoder);
        if (!Options.AudioChannelsChosen) {
            ChooseChannelLayout(codec, encoder);
        }
        setup.PrivateOptions = std::move(job_.CodecPrivateOptions[mkAudio]);
    }
    codec->time_base = AVRational {1, codec->sample_rate > 0 ? codec->sample_rate : 1};
    FinishOutputStream(added);
}

void TCustomFFmpeg::NewSubtitleStream(TOutputFile &file)
{
    const TNewStream added = AddOutputStream(file, mkSubtitle);
    const auto &[pending, setup, encoder, id, codec, defaults] = added;
    if (pending.StreamCopy) {
        setup.StreamCopy = true;
    } else {
        if (defaults) {
            CopyAcceptedOptions(
                codec, defaults, AV_OPT_FLAG_SUBTITLE_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
        }
        codec->codec_id = id;
        setup.PrivateOptions = std::move(job_.CodecPrivateOptions[mkSubtitle]);
    }
    FinishOutputStream(added);
}

} // namespace vm
