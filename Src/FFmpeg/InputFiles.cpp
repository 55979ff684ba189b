// AddInputFile and FindCodec: opening input files with the pending input options.
#include "FFmpeg/TCustomFFmpeg.h"
#include "FFmpegErrors.h"
#include "FFmpegLoader/TFFmpegLoader.h"
#include "FFmpegLogger/TFFLogger.h"

#include <mutex>

namespace vm {

namespace {

// Frames of the codec time base per picture for the codecs that count fields.
int TicksPerFrame(AVCodecID id)
{
    switch (id) {
    case AV_CODEC_ID_H264:
    case AV_CODEC_ID_MPEG1VIDEO:
    case AV_CODEC_ID_MPEG2VIDEO:
        return 2;
    default:
        return 1;
    }
}

// Demuxer options standing for the format parameters of the pending options (they matter to
// raw and device inputs; other demuxers leave them unused).
TDictionaryPtr FormatParameters(const TEngineOptions &o)
{
    AVDictionary *parameters = nullptr;
    auto set = [&parameters](const char *key, const std::string &value) {
        ff::av_dict_set(&parameters, key, value.c_str(), 0);
    };
    if (o.AudioSampleRate > 0) {
        set("sample_rate", std::to_string(o.AudioSampleRate));
    }
    if (o.AudioChannels > 0) {
        set("channels", std::to_string(o.AudioChannels));
    }
    if (o.FrameRate.num > 0 && o.FrameRate.den > 0) {
        set("framerate", std::to_string(o.FrameRate.num) + "/" + std::to_string(o.FrameRate.den));
    }
    if (o.FrameWidth > 0 && o.FrameHeight > 0) {
        set("video_size", std::to_string(o.FrameWidth) + "x" + std::to_string(o.FrameHeight));
    }
    if (o.FramePixFmt >= 0) {
        if (const char *name = ff::av_get_pix_fmt_name(static_cast<AVPixelFormat>(o.FramePixFmt))) {
            set("pixel_format", name);
        }
    }
    if (o.VideoChannel != 0) {
        set("channel", std::to_string(o.VideoChannel));
    }
    if (!o.VideoStandard.empty()) {
        set("standard", o.VideoStandard);
    }
    if (o.LoopInput) {
        set("loop", "1");
    }
    return TDictionaryPtr(parameters);
}

// The decoder named for a kind of stream ("vcodec" ... before the input); null for none.
const AVCodec *NamedDecoder(const std::string &name)
{
    return name.empty() ? nullptr : ff::avcodec_find_decoder_by_name(name.c_str());
}

} // namespace

const AVCodec *FindEncoderByName(const std::string &name)
{
    if (const AVCodec *encoder = ff::avcodec_find_encoder_by_name(name.c_str())) {
        return encoder;
    }
    // No FFmpeg build here offers "libfaac": FFmpeg's own AAC encoder serves that name.
    return name == "libfaac" ? ff::avcodec_find_encoder_by_name("aac") : nullptr;
}

bool TCustomFFmpeg::FindCodec(
    const std::string &name, AVMediaType type, AVCodecID &id, int strictness, bool encoder)
{
    if (name.empty()) {
        id = AV_CODEC_ID_NONE;
        return true;
    }
    const char *kind = encoder ? "encoder" : "decoder";
    const AVCodec *codec
        = encoder ? FindEncoderByName(name) : ff::avcodec_find_decoder_by_name(name.c_str());
    if (!codec) {
        lastError_ = "Unknown " + std::string(kind) + " '" + name + "'";
        return false;
    }
    if (codec->type != type) {
        lastError_ = "Invalid " + std::string(kind) + " type '" + name + "'";
        return false;
    }
    if ((codec->capabilities & AV_CODEC_CAP_EXPERIMENTAL)
        && strictness > FF_COMPLIANCE_EXPERIMENTAL) {
        lastError_ = std::string(kind) + " '" + codec->name
            + "' is experimental and might produce bad results.\r\nAdd '-strict "
              "experimental' if you want to use it.";
        const AVCodec *other
            = encoder ? ff::avcodec_find_encoder(codec->id) : ff::avcodec_find_decoder(codec->id);
        if (other && !(other->capabilities & AV_CODEC_CAP_EXPERIMENTAL)) {
            lastError_ += "\r\nOr use the non experimental " + std::string(kind) + " '"
                + other->name + "'.";
        }
        return false;
    }
    id = codec->id;
    return true;
}

void TCustomFFmpeg::ReleasePendingInput()
{
    for (const TMediaKind kind : kOutputKinds) {
        Options.Kind[kind].CodecName.clear();
    }
    Options.VideoChannel = 0;
}

bool TCustomFFmpeg::AddInputFile(const std::string &fileName, TInputContextPtr opened)
{
    if (InputFileCount() >= maxFiles_) {
        lastError_ = "Too many input files (at most " + std::to_string(maxFiles_) + ")";
        return false;
    }
    auto input = std::make_unique<TInputFile>();
    const bool reuse = opened && OpensLikeAProbe(*opened);
    if (reuse) {
        input->Context = std::move(opened);
    } else if (!OpenInput(fileName, *input)) {
        ReleasePendingInput();
        return false;
    }
    AVFormatContext *context = input->Context.get();
    if (!SelectProgram(*context)) {
        lastError_ = "Specified program id not found";
        ReleasePendingInput();
        return false;
    }
    if (!reuse && !FindStreamInfo(fileName, *context)) {
        ReleasePendingInput();
        return false;
    }
    const std::int64_t timestamp = SeekToStartPosition(*context, fileName);
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        AddInputStream(*input, *context->streams[i], i);
    }
    // The longest input decides the job's duration.
    if (context->duration != AV_NOPTS_VALUE && context->duration > stats_.TotalDuration) {
        stats_.TotalDuration = context->duration;
    }
    const auto index = static_cast<std::size_t>(InputFileCount());
    job_.InputTsOffsets[index]
        = Options.CopyTs ? Options.InputTsOffset : Options.InputTsOffset - timestamp;
    if (Options.Verbose >= 0) {
        ff::av_dump_format(context, static_cast<int>(index), ToFFmpegName(fileName).c_str(), 0);
    }
    job_.InputFiles.push_back(std::move(input));
    ReleasePendingInput();
    return true;
}

// True when the next input would be opened as a probe opened `opened`: no forced format,
// decoder, program or generic option, and no demuxer parameter its demuxer takes (raw formats take
// a sample rate, a picture size and the like; other demuxers ignore them). Such a file may be taken
// as the probe left it.
bool TCustomFFmpeg::OpensLikeAProbe(const AVFormatContext &opened) const
{
    for (const TMediaKind kind : kOutputKinds) {
        if (!Options.Kind[kind].CodecName.empty()) {
            return false;
        }
    }
    if (!Options.ForcedFormat.empty() || Options.PgmyuvCompat || !job_.OptionNames.empty()
        || Options.ProgramId != 0) {
        return false;
    }
    const TDictionaryPtr parameters = FormatParameters(Options);
    const AVClass *demuxer = opened.iformat ? opened.iformat->priv_class : nullptr;
    const AVDictionaryEntry *entry = nullptr;
    while (parameters
        && (entry = ff::av_dict_get(parameters.get(), "", entry, AV_DICT_IGNORE_SUFFIX))) {
        if (demuxer && ff::av_opt_find(&demuxer, entry->key, nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ)) {
            return false;
        }
    }
    return true;
}

// Opens the file with the input options given so far (the forced format is consumed).
bool TCustomFFmpeg::OpenInput(const std::string &fileName, TInputFile &input)
{
    const AVInputFormat *format = TakeForcedInputFormat();
    AVFormatContext *context = ff::avformat_alloc_context();
    if (!context) {
        throw FFmpegException("avformat_alloc_context failed");
    }
    if (job_.FormatOptions) {
        CopyAcceptedOptions(context, job_.FormatOptions.get(), AV_OPT_FLAG_DECODING_PARAM);
    }
    if (!SetInputDecoderIds(*context)) {
        ff::avformat_free_context(context);
        return false;
    }
    context->flags |= AVFMT_FLAG_NONBLOCK;
    TDictionaryPtr parameters = FormatParameters(Options);
    AVDictionary *rawParameters = parameters.release();
    const int result = OpenInputFile(&context, ToFFmpegName(fileName), format, &rawParameters);
    parameters.reset(rawParameters);
    if (result < 0) {
        lastError_ = FormatAvError(fileName, result);
        return false;
    }
    input.Context.reset(context);
    return true;
}

bool TCustomFFmpeg::FindStreamInfo(const std::string &fileName, AVFormatContext &context)
{
    int result;
    {
        std::lock_guard<std::mutex> codecLock(TFFmpegLoader::Instance().CodecLock());
        result = ff::avformat_find_stream_info(&context, nullptr);
    }
    if (result < 0 && Options.Verbose >= 0) {
        lastError_ = fileName + ": could not find codec parameters";
        Log(llVerbose, lastError_);
        return false;
    }
    return true;
}

// The format forced for the next input ("f"), consumed; null for none.
const AVInputFormat *TCustomFFmpeg::TakeForcedInputFormat()
{
    if (Options.ForcedFormat.empty()) {
        return nullptr;
    }
    const AVInputFormat *format = ff::av_find_input_format(Options.ForcedFormat.c_str());
    if (!format) {
        throw FFmpegException("Unknown input format: \"" + Options.ForcedFormat + "\"");
    }
    Options.ForcedFormat.clear();
    return format;
}

// The decoders named for the next input ("vcodec" ...) and the PGM-YUV compatibility decoder;
// false with LastError for a name that cannot be used.
bool TCustomFFmpeg::SetInputDecoderIds(AVFormatContext &context)
{
    const int strictness
        = job_.CodecOptions[mkVideo] ? job_.CodecOptions[mkVideo]->strict_std_compliance : 0;
    std::array<AVCodecID, kOutputKinds.size()> ids {};
    for (std::size_t k = 0; k < kOutputKinds.size(); ++k) {
        const TMediaKind kind = kOutputKinds[k];
        if (!FindCodec(
                Options.Kind[kind].CodecName, MediaTypeOf(kind), ids[k], strictness, false)) {
            return false;
        }
    }
    context.video_codec_id = Options.PgmyuvCompat ? AV_CODEC_ID_PGMYUV : ids[0];
    context.audio_codec_id = ids[1];
    context.subtitle_codec_id = ids[2];
    return true;
}

// With a program id, only that program's streams are read; false when the file has no such
// program.
bool TCustomFFmpeg::SelectProgram(AVFormatContext &context)
{
    if (Options.ProgramId == 0) {
        return true;
    }
    for (unsigned i = 0; i < context.nb_streams; ++i) {
        context.streams[i]->discard = AVDISCARD_ALL;
    }
    bool found = false;
    for (unsigned p = 0; p < context.nb_programs; ++p) {
        AVProgram *program = context.programs[p];
        if (program->id == Options.ProgramId) {
            found = true;
            for (unsigned k = 0; k < program->nb_stream_indexes; ++k) {
                context.streams[program->stream_index[k]]->discard = AVDISCARD_DEFAULT;
            }
        } else {
            program->discard = AVDISCARD_ALL;
        }
    }
    if (found) {
        Options.ProgramId = 0;
    }
    return found;
}

// Seeks to the start position ("ss", consumed); the position in the file's time (µs).
std::int64_t TCustomFFmpeg::SeekToStartPosition(
    AVFormatContext &context, const std::string &fileName)
{
    std::int64_t timestamp = Options.StartTime;
    if (context.start_time != AV_NOPTS_VALUE) {
        timestamp += context.start_time;
    }
    if (Options.StartTime != 0
        && ff::av_seek_frame(&context, -1, timestamp, AVSEEK_FLAG_BACKWARD) < 0
        && Options.Verbose > 0) {
        LogFormat(llVerbose, "%s: could not seek to position %0.3f", fileName.c_str(),
            static_cast<double>(timestamp) / 1000000.0);
    }
    Options.StartTime = 0;
    return timestamp;
}

// The decoder settings of stream i of a new input, with the accepted options; the stream's
// parameters become the job's current ones, and a disabled kind is discarded.
void TCustomFFmpeg::AddInputStream(TInputFile &input, AVStream &stream, unsigned i)
{
    AVCodecParameters *parameters = stream.codecpar;
    if (parameters->codec_type < AVMEDIA_TYPE_UNKNOWN
        || parameters->codec_type > AVMEDIA_TYPE_ATTACHMENT) {
        throw FFmpegException("invalid codec_type");
    }
    if (i >= static_cast<unsigned>(MAX_STREAMS)) {
        stream.discard = AVDISCARD_ALL; // beyond the per-file stream tables
        return;
    }
    TCodecContextPtr codec(ff::avcodec_alloc_context3(nullptr));
    if (!codec || ff::avcodec_parameters_to_context(codec.get(), parameters) < 0) {
        throw FFmpegException("avcodec_alloc_context failed");
    }
    codec->thread_count = Options.ThreadCount;
    switch (parameters->codec_type) {
    case AVMEDIA_TYPE_VIDEO:
        TakeInputVideoParameters(*codec, stream, static_cast<int>(i));
        job_.InputCodecs.push_back(NamedDecoder(Options.Kind[mkVideo].CodecName));
        if (Options.Kind[mkVideo].Disable) {
            stream.discard = AVDISCARD_ALL;
        } else if (Options.VideoDiscard != 0) {
            stream.discard = static_cast<AVDiscard>(Options.VideoDiscard);
        }
        break;
    case AVMEDIA_TYPE_AUDIO:
        TakeInputAudioParameters(*codec);
        job_.InputCodecs.push_back(NamedDecoder(Options.Kind[mkAudio].CodecName));
        if (Options.Kind[mkAudio].Disable) {
            stream.discard = AVDISCARD_ALL;
        }
        break;
    case AVMEDIA_TYPE_DATA:
        break;
    case AVMEDIA_TYPE_SUBTITLE:
        job_.InputCodecs.push_back(NamedDecoder(Options.Kind[mkSubtitle].CodecName));
        if (Options.Kind[mkSubtitle].Disable) {
            stream.discard = AVDISCARD_ALL;
        }
        break;
    default:
        job_.InputCodecs.push_back(nullptr);
        break;
    }
    input.StreamDecoders.push_back(
        job_.InputCodecs.empty() || parameters->codec_type == AVMEDIA_TYPE_DATA
            ? nullptr
            : job_.InputCodecs.back());
    input.StreamCodecs.push_back(std::move(codec));
}

// A video input's accepted options, and its size, aspect, pixel format and rate as the job's.
void TCustomFFmpeg::TakeInputVideoParameters(AVCodecContext &codec, AVStream &stream, int index)
{
    if (job_.CodecOptions[mkVideo]) {
        CopyAcceptedOptions(&codec, job_.CodecOptions[mkVideo].get(),
            AV_OPT_FLAG_VIDEO_PARAM | AV_OPT_FLAG_DECODING_PARAM);
    }
    Options.FrameHeight = codec.height;
    Options.FrameWidth = codec.width;
    AVRational sar
        = stream.sample_aspect_ratio.num ? stream.sample_aspect_ratio : codec.sample_aspect_ratio;
    double aspect = sar.num && sar.den ? static_cast<double>(sar.num) / sar.den : 0;
    if (codec.width != 0 && codec.height != 0) {
        Options.FrameAspectRatio
            = static_cast<float>((aspect == 0 ? 1.0 : aspect) * codec.width / codec.height);
    } else if (aspect == 0) {
        Options.FrameAspectRatio = 4.0f / 3.0f;
    } else {
        Options.FrameAspectRatio = static_cast<float>(aspect);
    }
    if (codec.pix_fmt == AV_PIX_FMT_NONE) {
        codec.pix_fmt = AV_PIX_FMT_YUV420P;
    }
    Options.FramePixFmt = codec.pix_fmt;
    if (codec.lowres > 0) {
        Options.FrameWidth >>= codec.lowres;
        Options.FrameHeight >>= codec.lowres;
    }
    // A picture shown turned a quarter counts in its upright size.
    if (SwapsSides(PictureTurnOf(stream))) {
        std::swap(Options.FrameWidth, Options.FrameHeight);
        Options.FrameAspectRatio = 1.0f / Options.FrameAspectRatio;
    }
    // MeThreshold asked for motion-vector debugging here; FFmpeg 5.1 has neither.
    const AVRational codecBase = ff::av_stream_get_codec_timebase(&stream);
    const AVRational rate = stream.r_frame_rate;
    const int ticks = TicksPerFrame(codec.codec_id);
    if (codecBase.num && rate.den
        && (codecBase.den != rate.num * ticks || codecBase.num != rate.den)
        && Options.Verbose >= 0) {
        LogFormat(llInfo,
            "Seems stream %d codec frame rate differs from container frame rate: "
            "%2.2f (%d/%d) -> %2.2f (%d/%d)",
            index, static_cast<double>(codecBase.den) / codecBase.num, codecBase.den, codecBase.num,
            static_cast<double>(rate.num) / rate.den, rate.num, rate.den);
    }
    Options.FrameRate = rate;
}

// An audio input's accepted options, and its layout, rate and format as the job's.
void TCustomFFmpeg::TakeInputAudioParameters(AVCodecContext &codec)
{
    if (job_.CodecOptions[mkAudio]) {
        CopyAcceptedOptions(&codec, job_.CodecOptions[mkAudio].get(),
            AV_OPT_FLAG_AUDIO_PARAM | AV_OPT_FLAG_DECODING_PARAM);
    }
    Options.ChannelLayout = codec.ch_layout.order == AV_CHANNEL_ORDER_NATIVE
        ? static_cast<std::int64_t>(codec.ch_layout.u.mask)
        : 0;
    Options.AudioChannels = codec.ch_layout.nb_channels;
    Options.AudioSampleRate = codec.sample_rate;
    Options.AudioSampleFmt = codec.sample_fmt;
    Options.AudioSampleRateChosen = Options.AudioChannelsChosen = false;
}

} // namespace vm
