// The sound and subtitle tracks an output keeps ("audiotracks", "subtitles"), and the subtitles
// drawn into its pictures.
#include "FFmpeg/TCustomFFmpeg.h"
#include "FFmpeg/TranscodeRun.h"
#include "FFmpegErrors.h"
#include "FFmpegLogger/TFFLogger.h"
#include "TextFormat.h"

#include <algorithm>
#include <cstring>
#include <span>

namespace vm {

namespace {

// The containers that keep several sound tracks side by side for players to choose from.
bool HoldsSeveralAudioTracks(const AVOutputFormat &format)
{
    static const char *const kMuxers[] = {"matroska", "webm", "mp4", "mov", "mpegts"};
    return std::any_of(std::begin(kMuxers), std::end(kMuxers),
        [&format](const char *name) { return std::strcmp(format.name, name) == 0; });
}

bool IsBitmapSubtitle(AVCodecID id)
{
    const AVCodecDescriptor *d = ff::avcodec_descriptor_get(id);
    return d && (d->props & AV_CODEC_PROP_BITMAP_SUB);
}

bool IsTextSubtitle(AVCodecID id)
{
    const AVCodecDescriptor *d = ff::avcodec_descriptor_get(id);
    return d && (d->props & AV_CODEC_PROP_TEXT_SUB);
}

// Whether the container keeps a subtitle stream of the codec. Muxers that do not answer the
// question: MPEG-TS keeps DVB subtitles, the DVD program stream DVD subtitles.
bool ContainerTakes(const AVOutputFormat &format, AVCodecID id)
{
    const int answer = ff::avformat_query_codec(&format, id, FF_COMPLIANCE_NORMAL);
    if (answer >= 0) {
        return answer == 1;
    }
    const std::string name = format.name;
    if (name == "mpegts") {
        return id == AV_CODEC_ID_DVB_SUBTITLE;
    }
    if (name == "dvd" || name == "vob") {
        return id == AV_CODEC_ID_DVD_SUBTITLE;
    }
    return id == format.subtitle_codec && id != AV_CODEC_ID_NONE;
}

// How a subtitle track of codec `source` goes into the container: the encoder's name, "copy"
// (no encoder, the container takes the codec itself), or "" when it cannot go in (text into a
// container of bitmaps only, or a container without subtitles). The container's own codec of
// the same kind first (ASS in Matroska, MOV text in MP4), then the source's, then any of its
// kind.
std::string SoftSubtitleCodec(const AVOutputFormat &format, AVCodecID source)
{
    const bool bitmap = IsBitmapSubtitle(source);
    if (!bitmap && !IsTextSubtitle(source)) {
        return {};
    }
    static const AVCodecID kBitmap[] = {AV_CODEC_ID_DVD_SUBTITLE, AV_CODEC_ID_DVB_SUBTITLE};
    static const AVCodecID kText[]
        = {AV_CODEC_ID_ASS, AV_CODEC_ID_SUBRIP, AV_CODEC_ID_MOV_TEXT, AV_CODEC_ID_WEBVTT};
    std::vector<AVCodecID> candidates;
    if (format.subtitle_codec != AV_CODEC_ID_NONE
        && IsBitmapSubtitle(format.subtitle_codec) == bitmap) {
        candidates.push_back(format.subtitle_codec);
    }
    candidates.push_back(source);
    for (const AVCodecID id :
        bitmap ? std::span<const AVCodecID>(kBitmap) : std::span<const AVCodecID>(kText)) {
        candidates.push_back(id);
    }
    for (const AVCodecID id : candidates) {
        if (!ContainerTakes(format, id)) {
            continue;
        }
        if (const AVCodec *encoder = ff::avcodec_find_encoder(id)) {
            return encoder->name;
        }
        if (id == source) {
            return "copy";
        }
    }
    return {};
}

// The first of the preferences that picks a track; else, with `orFirst`, the first track.
int PickOrFirst(
    const std::vector<TTrackInfo> &tracks, const TTrackPreferences &preferences, bool orFirst)
{
    const int picked = PickTrack(tracks, preferences);
    return picked >= 0 || !orFirst || tracks.empty() ? picked : 0;
}

// A text in single quotes for a filter's options ('\'' for a quote inside).
std::string QuotedFilterValue(const std::string &text)
{
    std::string quoted = "'";
    for (const char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// The CJK font the burned-in subtitles fall back to (fonts-wqy-microhei).
constexpr char kSubtitleFontFolder[] = "/usr/share/fonts/truetype/wqy";
constexpr char kSubtitleFont[] = "WenQuanYi Micro Hei";

} // namespace

std::vector<TTrackInfo> TCustomFFmpeg::SourceTracks(AVMediaType type, bool join) const
{
    std::vector<TTrackInfo> tracks;
    const int files = join ? std::min(1, InputFileCount()) : InputFileCount();
    for (int f = 0; f < files; ++f) {
        const TInputFile &input = *job_.InputFiles[static_cast<std::size_t>(f)];
        const AVFormatContext *context = input.Context.get();
        const unsigned usable = std::min<unsigned>(
            context->nb_streams, static_cast<unsigned>(input.StreamCodecs.size()));
        for (unsigned s = 0; s < usable; ++s) {
            const AVStream *stream = context->streams[s];
            if (stream->codecpar->codec_type != type || stream->discard == AVDISCARD_ALL
                || (stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
                continue;
            }
            const AVDictionaryEntry *language
                = ff::av_dict_get(stream->metadata, "language", nullptr, 0);
            tracks.push_back({f, static_cast<int>(s), language ? language->value : ""});
        }
    }
    return tracks;
}

std::vector<TStreamSource> TCustomFFmpeg::ChooseAudioSources(
    const AVOutputFormat &format, bool join)
{
    const TAudioTrackChoice choice = ParseAudioTracks(Options.AudioTracks);
    if (choice.Mode == atDesigned || join || !job_.StreamMaps.empty()) {
        return {};
    }
    const std::vector<TTrackInfo> tracks = SourceTracks(AVMEDIA_TYPE_AUDIO, false);
    if (choice.Mode == atAll) {
        if (!HoldsSeveralAudioTracks(format)) {
            LogFormat(llInfo, "The %s container keeps one sound track: the richest is taken",
                format.name);
            return {};
        }
        std::vector<TStreamSource> all;
        for (const TTrackInfo &track : tracks) {
            all.push_back({track.File, track.Stream});
        }
        return all;
    }
    const int picked = PickTrack(tracks, choice.Preferences);
    if (picked < 0) {
        LogFormat(llInfo, "No sound track is in the languages asked for (%s): the richest is taken",
            Options.AudioTracks.c_str());
        return {};
    }
    const TTrackInfo &track = tracks[static_cast<std::size_t>(picked)];
    return {{track.File, track.Stream}};
}

std::vector<TCustomFFmpeg::TSoftSubtitle> TCustomFFmpeg::ChooseSubtitles(
    const AVOutputFormat &format, bool join, bool videoWanted, TOutputFile &file)
{
    const TSubtitleChoice choice = ParseSubtitles(Options.Subtitles);
    if (choice.Mode == smNone || !job_.StreamMaps.empty()) {
        return {};
    }
    const std::vector<TTrackInfo> tracks = SourceTracks(AVMEDIA_TYPE_SUBTITLE, join);
    if (choice.Mode == smBurn) {
        const int picked = PickOrFirst(tracks, choice.Preferences, choice.Preferences.empty());
        if (picked < 0 || !videoWanted) {
            LogFormat(llWarning, "No subtitles are burned in: %s",
                !videoWanted         ? "the output has no pictures"
                    : tracks.empty() ? "the source has no subtitle track"
                                     : "no subtitle track is in the languages asked for");
            return {};
        }
        const TTrackInfo &track = tracks[static_cast<std::size_t>(picked)];
        const AVFormatContext *input = InputContext(track.File);
        file.Burn.Source = {track.File, track.Stream};
        file.Burn.FileName = input->url ? input->url : "";
        file.Burn.SubtitleIndex = 0;
        for (int s = 0; s < track.Stream; ++s) {
            file.Burn.SubtitleIndex
                += input->streams[s]->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE ? 1 : 0;
        }
        return {};
    }
    std::vector<TTrackInfo> kept = tracks;
    if (!choice.Preferences.empty()) {
        const int picked = PickTrack(tracks, choice.Preferences);
        kept = picked < 0 ? std::vector<TTrackInfo> {}
                          : std::vector<TTrackInfo> {tracks[static_cast<std::size_t>(picked)]};
    }
    std::vector<TSoftSubtitle> soft;
    for (const TTrackInfo &track : kept) {
        const AVCodecID id = InputContext(track.File)->streams[track.Stream]->codecpar->codec_id;
        const std::string codec = SoftSubtitleCodec(format, id);
        if (codec.empty()) {
            LogFormat(choice.Mode == smKeep ? llWarning : llInfo,
                "Subtitle track #%d.%d (%s) is left out: the %s container cannot hold it",
                track.File, track.Stream, ff::avcodec_get_name(id), format.name);
            continue;
        }
        soft.push_back({{track.File, track.Stream}, codec == "copy" ? std::string() : codec});
    }
    return soft;
}

void TCustomFFmpeg::TakeSourceAudioParameters(const TStreamSource &source)
{
    const AVCodecParameters *p = InputContext(source.File)->streams[source.Stream]->codecpar;
    if (!Options.AudioChannelsChosen) {
        Options.ChannelLayout = p->ch_layout.order == AV_CHANNEL_ORDER_NATIVE
            ? static_cast<std::int64_t>(p->ch_layout.u.mask)
            : 0;
        Options.AudioChannels = p->ch_layout.nb_channels;
    }
    if (!Options.AudioSampleRateChosen && p->sample_rate > 0) {
        Options.AudioSampleRate = p->sample_rate;
    }
    if (p->format >= 0) {
        Options.AudioSampleFmt = p->format;
    }
}

// Text subtitles through libass ("subtitles", which reads the source file itself and draws at
// the pictures' source times): the pictures are moved back to the source's time line for it.
AVFilterContext *TCustomFFmpeg::AppendSubtitleBurn(
    TOutputStream &ost, const TInputStream &ist, AVFilterContext *sink)
{
    const TSubtitleBurn &burn = job_.OutputFiles[static_cast<std::size_t>(ost.FileIndex)]->Burn;
    if (!burn.Source.IsSet() || ist.FileIndex != burn.Source.File) {
        return sink;
    }
    const AVStream *track = InputContext(burn.Source.File)->streams[burn.Source.Stream];
    if (IsBitmapSubtitle(track->codecpar->codec_id)) {
        throw FFmpegException(Format("Subtitle track #%d.%d (%s) is a picture track: only text "
                                     "subtitles can be burned in",
            burn.Source.File, burn.Source.Stream, ff::avcodec_get_name(track->codecpar->codec_id)));
    }
    const std::int64_t offset
        = ff::av_rescale_q(-job_.InputTsOffsets[static_cast<std::size_t>(ist.FileIndex)],
            AV_TIME_BASE_Q, ist.Stream->time_base);
    // The font the script names, else the CJK one; a style-less (SubRip) track gets it
    // outright.
    const bool styled = track->codecpar->codec_id == AV_CODEC_ID_ASS
        || track->codecpar->codec_id == AV_CODEC_ID_SSA;
    std::string args = "filename=" + QuotedFilterValue(burn.FileName)
        + ":stream_index=" + std::to_string(burn.SubtitleIndex)
        + ":fontsdir=" + QuotedFilterValue(kSubtitleFontFolder);
    if (!styled) {
        args += ":force_style=" + QuotedFilterValue(std::string("FontName=") + kSubtitleFont);
    }
    const struct
    {
        const char *Filter;
        std::string Args;
        const char *Name;
    } steps[] = {
        {"setpts", Format("PTS+(%lld)", static_cast<long long>(offset)), "subtitle_time"},
        {"subtitles", args, "subtitles"},
        {"setpts", Format("PTS-(%lld)", static_cast<long long>(offset)), "output_time"},
    };
    AVFilterContext *first = nullptr;
    AVFilterContext *last = nullptr;
    for (const auto &step : steps) {
        AVFilterContext *context = nullptr;
        const int created
            = ff::avfilter_graph_create_filter(&context, ff::avfilter_get_by_name(step.Filter),
                step.Name, step.Args.c_str(), nullptr, ost.Graph.get());
        if (created < 0) {
            throw FFmpegException(
                FormatAvError(std::string("subtitles burned in from ") + burn.FileName, created));
        }
        if (last && ff::avfilter_link(last, 0, context, 0) < 0) {
            throw FFmpegException("Error opening filters!");
        }
        first = first ? first : context;
        last = context;
    }
    if (ff::avfilter_link(last, 0, sink, 0) < 0) {
        throw FFmpegException("Error opening filters!");
    }
    return first;
}

} // namespace vm
