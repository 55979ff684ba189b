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

// True only when the codec has a descriptor carrying the bitmap-subtitle property, so an unknown
// id counts as neither kind. This test decides whether a burned track goes through the overlay or
// through libass.
bool IsBitmapSubtitle(AVCodecID id)
{
    const AVCodecDescriptor *d = ff::avcodec_descriptor_get(id);
    return d && (d->props & AV_CODEC_PROP_BITMAP_SUB);
}

// The text counterpart of IsBitmapSubtitle. A codec for which both tests are false gets no soft
// subtitle codec at all.
bool IsTextSubtitle(AVCodecID id)
{
    const AVCodecDescriptor *d = ff::avcodec_descriptor_get(id);
    return d && (d->props & AV_CODEC_PROP_TEXT_SUB);
}

// Whether the container keeps a subtitle stream of the codec. Muxers that do not answer the
// question: MPEG-TS keeps DVB subtitles, the DVD program stream DVD subtitles.
bool ContainerTakes(const AVOutputFormat &format, AVCodecID id)
{
    // avformat_query_codec gives 1 when the muxer takes the codec, 0 when it does not, and a
    // negative value when the muxer cannot tell. Only the negative case falls through to the name
    // checks below.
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
    // For any other muxer that cannot tell, only its default subtitle codec is accepted. A muxer
    // whose default is AV_CODEC_ID_NONE takes no subtitles at all.
    return id == format.subtitle_codec && id != AV_CODEC_ID_NONE;
}

// How a subtitle track of codec `source` goes into the container: the encoder's name, "copy"
// (no encoder, the container takes the codec itself), or "" when it cannot go in (text into a
// container of bitmaps only, or a container without subtitles). The container's own codec of
// the same kind first (ASS in Matroska, MOV text in MP4), then the source's, then any of its
// kind.
std::string SoftSubtitleCodec(const AVOutputFormat &format, AVCodecID source)
{
    // A codec that is neither bitmap nor text yields "", so ChooseSubtitles leaves the track out.
    const bool bitmap = IsBitmapSubtitle(source);
    if (!bitmap && !IsTextSubtitle(source)) {
        return {};
    }
    static const AVCodecID kBitmap[] = {AV_CODEC_ID_DVD_SUBTITLE, AV_CODEC_ID_DVB_SUBTITLE};
    static const AVCodecID kText[]
        = {AV_CODEC_ID_ASS, AV_CODEC_ID_SUBRIP, AV_CODEC_ID_MOV_TEXT, AV_CODEC_ID_WEBVTT};
    // Candidates may repeat, for example the container's codec appearing again in the fixed list.
    // That is harmless, because the loop below returns at the first one the container takes.
    std::vector<AVCodecID> candidates;
    // The container's default is offered only when it is of the source's kind, so a text track is
    // never turned into bitmaps or the other way round.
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
        // When an encoder exists its name is returned even for the source's own codec, so the
        // track is re-encoded rather than copied. "copy" comes back only when the container takes
        // the source codec and no encoder for it is found. Other candidates without an encoder are
        // skipped.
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
    // PickTrack's negative result is kept when orFirst is false or there are no tracks. Otherwise
    // the first track, index 0, stands in for a miss.
    const int picked = PickTrack(tracks, preferences);
    return picked >= 0 || !orFirst || tracks.empty() ? picked : 0;
}

// A text in single quotes for a filter's options ('\'' for a quote inside).
std::string QuotedFilterValue(const std::string &text)
{
    // The value is closed, an escaped quote is added, and the value is reopened: it's becomes
    // 'it'\''s'.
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

// Collects the streams of one media type as tracks whose positions are what PickTrack returns and
// what the callers index. Discarded streams and attached pictures (cover art) are skipped, and the
// language is "" when the stream has no language tag.
std::vector<TTrackInfo> TCustomFFmpeg::SourceTracks(AVMediaType type, bool join) const
{
    std::vector<TTrackInfo> tracks;
    // With join, only the first input file is scanned: the count is 1, or 0 when there are no
    // inputs.
    const int files = join ? std::min(1, InputFileCount()) : InputFileCount();
    for (int f = 0; f < files; ++f) {
        const TInputFile &input = *job_.InputFiles[static_cast<std::size_t>(f)];
        const AVFormatContext *context = input.Context.get();
        // Streams beyond the input's StreamCodecs entries are not offered, even if the container
        // lists them.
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
    // An empty result leaves the usual single-track selection in place. That happens with
    // designated tracks, with joined inputs, and with explicit stream maps, and also after the two
    // fallbacks logged below.
    const TAudioTrackChoice choice = ParseAudioTracks(Options.AudioTracks);
    if (choice.Mode == atDesigned || join || !job_.StreamMaps.empty()) {
        return {};
    }
    const std::vector<TTrackInfo> tracks = SourceTracks(AVMEDIA_TYPE_AUDIO, false);
    // "All" takes every audio track of every input file, in file and stream order.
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
    // Otherwise exactly one track, the first the preferences pick, or none, which keeps the
    // default selection.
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
    // Explicit stream maps override any subtitle choice.
    if (choice.Mode == smNone || !job_.StreamMaps.empty()) {
        return {};
    }
    const std::vector<TTrackInfo> tracks = SourceTracks(AVMEDIA_TYPE_SUBTITLE, join);
    if (choice.Mode == smBurn) {
        // Only a burn without language preferences falls back to the first track. With preferences
        // and no match, nothing is burned.
        const int picked = PickOrFirst(tracks, choice.Preferences, choice.Preferences.empty());
        // The missing-pictures reason is reported first, even when tracks also exist or match.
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
        // The "subtitles" filter numbers only the subtitle streams of its file. If streams 0..3
        // are video, audio, subtitle, subtitle and the track is stream 3, SubtitleIndex becomes 1.
        for (int s = 0; s < track.Stream; ++s) {
            file.Burn.SubtitleIndex
                += input->streams[s]->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE ? 1 : 0;
        }
        // A burned track is recorded in file.Burn instead, so it never becomes a soft track too.
        return {};
    }
    if (!videoWanted) {
        // Without pictures, non-burn modes also return nothing.
        return {}; // subtitles go with pictures: a sound file keeps none
    }
    // With no preferences every track is kept; with preferences at most the one picked.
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
            // A left-out track is a warning when keeping was asked for, and otherwise only
            // informational.
            LogFormat(choice.Mode == smKeep ? llWarning : llInfo,
                "Subtitle track #%d.%d (%s) is left out: the %s container cannot hold it",
                track.File, track.Stream, ff::avcodec_get_name(id), format.name);
            continue;
        }
        // "copy" is stored as an empty codec name, while an encoder's name is stored as is.
        soft.push_back({{track.File, track.Stream}, codec == "copy" ? std::string() : codec});
    }
    return soft;
}

void TCustomFFmpeg::TakeSourceAudioParameters(const TStreamSource &source)
{
    const AVCodecParameters *p = InputContext(source.File)->streams[source.Stream]->codecpar;
    // A channel layout in a non-native order cannot be kept as a mask, so ChannelLayout becomes 0
    // while the channel count is still copied.
    if (!Options.AudioChannelsChosen) {
        Options.ChannelLayout = p->ch_layout.order == AV_CHANNEL_ORDER_NATIVE
            ? static_cast<std::int64_t>(p->ch_layout.u.mask)
            : 0;
        Options.AudioChannels = p->ch_layout.nb_channels;
    }
    // A sample rate of 0 or less from the source leaves the configured rate untouched.
    if (!Options.AudioSampleRateChosen && p->sample_rate > 0) {
        Options.AudioSampleRate = p->sample_rate;
    }
    // The sample format is taken whenever the source states one, even when other audio settings
    // were chosen.
    if (p->format >= 0) {
        Options.AudioSampleFmt = p->format;
    }
}

// Text subtitles through libass ("subtitles", which reads the source file itself and draws at
// the pictures' source times): the pictures are moved back to the source's time line for it.
AVFilterContext *TCustomFFmpeg::AppendSubtitleBurn(
    TOutputStream &ost, const TInputStream &ist, AVFilterContext *sink)
{
    // Only the input file holding this output's burn track gets the filters. Otherwise the sink is
    // returned unchanged and the caller links straight to it.
    const TSubtitleBurn &burn = job_.OutputFiles[static_cast<std::size_t>(ost.FileIndex)]->Burn;
    if (!burn.Source.IsSet() || ist.FileIndex != burn.Source.File) {
        return sink;
    }
    const AVStream *track = InputContext(burn.Source.File)->streams[burn.Source.Stream];
    // Bitmap tracks are handled by PrepareBitmapBurns, AppendBitmapBurn and PushBurnCanvas
    // instead.
    if (IsBitmapSubtitle(track->codecpar->codec_id)) {
        return sink; // drawn by the overlay at the start of the graph
    }
    // The input's timestamp offset, in AV_TIME_BASE units, is undone in the stream's time base. An
    // offset of -10,000,000 µs at 1/90000 gives 900000: pictures become PTS+900000 for libass and
    // PTS-900000 afterwards, so the output times are unchanged.
    const std::int64_t offset
        = ff::av_rescale_q(-job_.InputTsOffsets[static_cast<std::size_t>(ist.FileIndex)],
            AV_TIME_BASE_Q, ist.Stream->time_base);
    // The font the script names, else the CJK one; a style-less (SubRip) track gets it
    // outright.
    const bool styled = track->codecpar->codec_id == AV_CODEC_ID_ASS
        || track->codecpar->codec_id == AV_CODEC_ID_SSA;
    // Both paths are quoted because filter option values stop at ':' and other separators.
    std::string args = "filename=" + QuotedFilterValue(burn.FileName)
        + ":stream_index=" + std::to_string(burn.SubtitleIndex)
        + ":fontsdir=" + QuotedFilterValue(kSubtitleFontFolder);
    if (!styled) {
        args += ":force_style=" + QuotedFilterValue(std::string("FontName=") + kSubtitleFont);
    }
    // The chain becomes upstream → subtitle_time → subtitles → output_time → sink. The first
    // filter is returned so the caller can link its own last filter into it.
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
        // A filter that cannot be created, for example an unreadable subtitle file, aborts with
        // the FFmpeg error text and the file name.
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

// Must run before the filter graphs are built. AppendBitmapBurn adds an overlay only for an input
// stream whose BurnsIn flag is set here.
void TCustomFFmpeg::PrepareBitmapBurns(TRun &run)
{
    for (int i = 0; i < OutputFileCount(); ++i) {
        const TSubtitleBurn &burn = job_.OutputFiles[static_cast<std::size_t>(i)]->Burn;
        if (!burn.Source.IsSet()
            || !IsBitmapSubtitle(
                InputContext(burn.Source.File)->streams[burn.Source.Stream]->codecpar->codec_id)) {
            continue;
        }
        // The run's input streams lie file after file, so a file's first index plus the stream
        // number finds the burn track.
        TInputStream &ist = *run.Ist[static_cast<std::size_t>(
            run.Files[static_cast<std::size_t>(burn.Source.File)].IstIndex + burn.Source.Stream)];
        // The burn track is decoded even when no output keeps it as a stream.
        ist.Discard = false;
        ist.DecodingNeeded = true;
        ist.BurnsIn = true;
    }
}

// Picture subtitles: a second source with one canvas per picture, laid over the decoded
// pictures before their geometry (the subtitles are placed on the source's picture).
AVFilterContext *TCustomFFmpeg::AppendBitmapBurn(
    TOutputStream &ost, const TInputStream &ist, AVFilterContext *last, int width, int height)
{
    // Cleared first so that each early return leaves this output without a subtitle source, and
    // PushBurnCanvas is not fed.
    ost.SubtitleSource = nullptr;
    ost.BurnIst = nullptr;
    const TSubtitleBurn &burn = job_.OutputFiles[static_cast<std::size_t>(ost.FileIndex)]->Burn;
    if (!burn.Source.IsSet() || ist.FileIndex != burn.Source.File || !run_) {
        return last;
    }
    TInputStream &source = *run_->Ist[static_cast<std::size_t>(
        run_->Files[static_cast<std::size_t>(burn.Source.File)].IstIndex + burn.Source.Stream)];
    if (!source.BurnsIn) {
        return last;
    }
    const AVCodecParameters *p = source.Stream->codecpar;
    // The canvas size is fixed once per source track and shared by every output burning it. It is
    // the track's own size when known, else the first asking output's picture size.
    if (source.BurnWidth <= 0 || source.BurnHeight <= 0) {
        source.BurnWidth = p->width > 0 ? p->width : width;
        source.BurnHeight = p->height > 0 ? p->height : height;
    }
    AVFilterGraph *graph = ost.Graph.get();
    const AVRational timeBase = ist.Stream->time_base;
    // The canvas uses the pictures' time base, so PushBurnCanvas can give each canvas the
    // timestamp of its picture.
    const std::string sourceArgs
        = Format("video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=1/1", source.BurnWidth,
            source.BurnHeight, static_cast<int>(AV_PIX_FMT_RGB32), timeBase.num, timeBase.den);
    AVFilterContext *canvas = nullptr;
    AVFilterContext *overlay = nullptr;
    // With eof_action=pass, pictures go through untouched once the canvas source has ended.
    if (ff::avfilter_graph_create_filter(&canvas, ff::avfilter_get_by_name("buffer"),
            "subtitle_src", sourceArgs.c_str(), nullptr, graph)
            < 0
        || ff::avfilter_graph_create_filter(&overlay, ff::avfilter_get_by_name("overlay"),
               "subtitle_overlay", "eof_action=pass:format=auto", nullptr, graph)
            < 0) {
        throw FFmpegException("Error opening filters!");
    }
    AVFilterContext *over = canvas;
    // A canvas of another size is scaled to the pictures, for example a 720x576 canvas to
    // 1920:1080.
    if (source.BurnWidth != width || source.BurnHeight != height) {
        AVFilterContext *scale = nullptr;
        if (ff::avfilter_graph_create_filter(&scale, ff::avfilter_get_by_name("scale"),
                "subtitle_scale", Format("%d:%d", width, height).c_str(), nullptr, graph)
                < 0
            || ff::avfilter_link(canvas, 0, scale, 0) < 0) {
            throw FFmpegException("Error opening filters!");
        }
        over = scale;
    }
    // The pictures go to the overlay's main input (pad 0) and the canvas to its overlay input (pad
    // 1).
    if (ff::avfilter_link(last, 0, overlay, 0) < 0 || ff::avfilter_link(over, 0, overlay, 1) < 0) {
        throw FFmpegException("Error opening filters!");
    }
    ost.SubtitleSource = canvas;
    ost.BurnIst = &source;
    return overlay;
}

void TCustomFFmpeg::DrawBurnCanvas(TInputStream &ist, const AVSubtitle &subtitle, std::int64_t pts)
{
    // Reset first, so a subtitle without rectangles or without a time clears the one shown before.
    ist.BurnCanvas.reset();
    if (pts == AV_NOPTS_VALUE || subtitle.num_rects == 0 || ist.BurnWidth <= 0
        || ist.BurnHeight <= 0) {
        return;
    }
    // A zeroed RGB32 canvas is fully transparent, since its alpha bytes are 0.
    TFramePtr canvas(ff::av_frame_alloc());
    canvas->format = AV_PIX_FMT_RGB32;
    canvas->width = ist.BurnWidth;
    canvas->height = ist.BurnHeight;
    if (ff::av_frame_get_buffer(canvas.get(), 0) < 0) {
        throw FFmpegException("Cannot allocate the subtitle picture");
    }
    for (int y = 0; y < canvas->height; ++y) {
        // Rows are cleared one by one because linesize can exceed width*4.
        std::fill_n(canvas->data[0] + static_cast<std::ptrdiff_t>(y) * canvas->linesize[0],
            canvas->width * 4, std::uint8_t {0});
    }
    for (unsigned r = 0; r < subtitle.num_rects; ++r) {
        const AVSubtitleRect &rect = *subtitle.rects[r];
        // Only bitmap rectangles that have both their pixel indices and their palette are drawn.
        if (rect.type != SUBTITLE_BITMAP || !rect.data[0] || !rect.data[1]) {
            continue;
        }
        const auto *palette = reinterpret_cast<const std::uint32_t *>(rect.data[1]);
        for (int y = 0; y < rect.h; ++y) {
            const int row = rect.y + y;
            if (row < 0 || row >= canvas->height) {
                continue;
            }
            auto *out = reinterpret_cast<std::uint32_t *>(
                canvas->data[0] + static_cast<std::ptrdiff_t>(row) * canvas->linesize[0]);
            for (int x = 0; x < rect.w; ++x) {
                const int column = rect.x + x;
                const std::uint8_t index = rect.data[0][y * rect.linesize[0] + x];
                // Pixels outside the canvas are clipped. An index at or past nb_colors is skipped,
                // and a palette count of 0 still allows index 0.
                if (column >= 0 && column < canvas->width && index < std::max(rect.nb_colors, 1)) {
                    out[column] = palette[index];
                }
            }
        }
    }
    ist.BurnCanvas = std::move(canvas);
    // Display times are in milliseconds from pts, which is in microseconds. With pts 5,000,000, a
    // start of 200 and an end of 3200, the canvas is shown from 5,200,000 until 8,200,000.
    ist.BurnFromUs = pts + static_cast<std::int64_t>(subtitle.start_display_time) * 1000;
    // An end that is not after the start, or that is UINT32_MAX, keeps the canvas up until the
    // next subtitle replaces or clears it.
    ist.BurnUntilUs = subtitle.end_display_time > subtitle.start_display_time
            && subtitle.end_display_time != UINT32_MAX
        ? pts + static_cast<std::int64_t>(subtitle.end_display_time) * 1000
        : kUnlimitedTime;
}

// The canvas for one picture: the subtitle shown at its time, else a transparent one.
void TCustomFFmpeg::PushBurnCanvas(TOutputStream &ost, const AVFrame &picture)
{
    // Relies on AppendBitmapBurn having set BurnIst and SubtitleSource. One canvas is pushed per
    // picture, so the overlay always has a frame to pair.
    const TInputStream &source = *ost.BurnIst;
    const AVRational timeBase
        = run_->Ist[static_cast<std::size_t>(ost.SourceIndex)]->Stream->time_base;
    const std::int64_t pts
        = picture.pts != AV_NOPTS_VALUE ? picture.pts : picture.best_effort_timestamp;
    // The picture time is converted to microseconds in its source stream's time base. At 1/90000,
    // pts 468000 is 5,200,000 µs, the first moment of the example above.
    const std::int64_t atUs
        = pts == AV_NOPTS_VALUE ? kNoTimestamp : ff::av_rescale_q(pts, timeBase, AV_TIME_BASE_Q);
    TFramePtr frame(ff::av_frame_alloc());
    // The display window is half-open: shown from BurnFromUs, hidden at BurnUntilUs.
    const bool shown = source.BurnCanvas && atUs != kNoTimestamp && atUs >= source.BurnFromUs
        && atUs < source.BurnUntilUs;
    if (shown) {
        // The reference shares the drawn canvas's buffer, so it is not copied for each picture.
        if (ff::av_frame_ref(frame.get(), source.BurnCanvas.get()) < 0) {
            throw FFmpegException("Cannot allocate the subtitle picture");
        }
    } else {
        // Outside the window, a fresh transparent frame of the canvas size is sent.
        frame->format = AV_PIX_FMT_RGB32;
        frame->width = source.BurnWidth;
        frame->height = source.BurnHeight;
        if (ff::av_frame_get_buffer(frame.get(), 0) < 0) {
            throw FFmpegException("Cannot allocate the subtitle picture");
        }
        for (int y = 0; y < frame->height; ++y) {
            std::fill_n(frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0],
                frame->width * 4, std::uint8_t {0});
        }
    }
    // The picture's own timestamp, in the time base the buffer source was set up with.
    frame->pts = pts;
    if (ff::av_buffersrc_add_frame(ost.SubtitleSource, frame.get()) < 0) {
        throw FFmpegException("Error while filtering the picture");
    }
}

} // namespace vm
