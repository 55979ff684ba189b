// The player's video and subtitle threads: decoding, the picture graph (any decoder format to
// planar YUV 4:2:0, bicubic, turned upright) and the picture and subpicture queues.
#include "FFPlay/PlayerEngine.h"
#include "FFPlay/TCustomPlayer.h"

#include "FFmpeg/PictureGeometry.h"
#include "FFmpegLoader/FFmpegApi.h"
#include "TextFormat.h"

#include <algorithm>
#include <chrono>
#include <climits>

namespace vm {

namespace {

// Links the source to the sink through the filters that turn the pictures upright, as the
// stream's display matrix asks.
bool LinkUpright(TPlaybackState &s, AVFilterContext *source, AVFilterContext *sink)
{
    // The tail of the chain so far; each turn filter is linked after it, and the sink after the
    // last one, so with no turn filters the source links straight to the sink.
    AVFilterContext *last = source;
    int step = 0;
    for (const auto &[filter, args] : TurnFilters(PictureTurnOf(*s.VideoStream))) {
        AVFilterContext *context = nullptr;
        // Instance names run turn0, turn1 and so on, unique within the graph; a failed creation or
        // link returns false with the graph left half built.
        if (ff::avfilter_graph_create_filter(&context, ff::avfilter_get_by_name(filter.c_str()),
                ("turn" + std::to_string(step++)).c_str(), args.c_str(), nullptr,
                s.VideoGraph.get())
                < 0
            || ff::avfilter_link(last, 0, context, 0) < 0) {
            return false;
        }
        last = context;
    }
    return ff::avfilter_link(last, 0, sink, 0) >= 0;
}

// buffer "src" → the turn upright → buffersink "out" (YUV 4:2:0 only), for the decoder's
// current picture format.
bool BuildGraph(TPlaybackState &s, const AVFrame &picture)
{
    // Any earlier graph is given up through the holder, so VideoSource and VideoSink point into
    // the old graph until they are set again below.
    s.VideoGraph.reset(ff::avfilter_graph_alloc());
    if (!s.VideoGraph) {
        return false;
    }
    // Options for the conversion the graph inserts on its own when the decoder's format is not YUV
    // 4:2:0.
    s.VideoGraph->scale_sws_opts = ff::av_strdup("flags=bicubic");
    const AVRational base = s.VideoStream->time_base;
    // A zero numerator means the aspect is unknown and is passed as 0/1; the denominator guard
    // below keeps a zero or negative denominator out of the arguments.
    const AVRational aspect
        = picture.sample_aspect_ratio.num ? picture.sample_aspect_ratio : AVRational {0, 1};
    // For example "video_size=1920x1080:pix_fmt=…:time_base=1/90000:pixel_aspect=0/1".
    const std::string args
        = Format("video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d", picture.width,
            picture.height, picture.format, base.num, base.den, aspect.num,
            aspect.den > 0 ? aspect.den : 1);
    if (ff::avfilter_graph_create_filter(&s.VideoSource, ff::avfilter_get_by_name("buffer"), "src",
            args.c_str(), nullptr, s.VideoGraph.get())
            < 0
        || ff::avfilter_graph_create_filter(&s.VideoSink, ff::avfilter_get_by_name("buffersink"),
               "out", nullptr, nullptr, s.VideoGraph.get())
            < 0) {
        return false;
    }
    // The sink's format list is a raw int array passed as bytes; here it holds one entry, so
    // negotiation can end only in YUV 4:2:0.
    const int yuv420p = AV_PIX_FMT_YUV420P;
    if (ff::av_opt_set_bin(s.VideoSink, "pix_fmts",
            reinterpret_cast<const std::uint8_t *>(&yuv420p), sizeof yuv420p,
            AV_OPT_SEARCH_CHILDREN)
            < 0
        || !LinkUpright(s, s.VideoSource, s.VideoSink)
        || ff::avfilter_graph_config(s.VideoGraph.get(), nullptr) < 0) {
        return false;
    }
    // Width in the high 32 bits, height in the low; after a quarter turn, a 1920x1080 source gives
    // (1080 << 32) | 1920.
    s.FilteredSize = static_cast<std::uint64_t>(ff::av_buffersink_get_w(s.VideoSink)) << 32
        | static_cast<std::uint32_t>(ff::av_buffersink_get_h(s.VideoSink));
    return true;
}

// Runs on a flush entry from the packet queue. It resets the decoder, empties the picture queue
// and restarts the timing and thinning state, so that no picture from before a seek survives.
void FlushVideo(TPlaybackState &s)
{
    ff::avcodec_flush_buffers(s.VideoDecoder.get());
    {
        std::unique_lock<std::mutex> held(s.PictureLock);
        for (TPictureSlot &slot : s.Pictures) {
            slot.TargetTime = 0;
        }
        // Waits, with the lock released, until the display has taken every queued picture or the
        // queue is aborted.
        s.PictureChanged.wait(held, [&s] { return s.PictureCount == 0 || s.VideoQueue.Aborted(); });
        s.CurrentPosition = -1;
        // No last picture: the first one after the flush is due at once.
        s.FrameLastPts = static_cast<double>(AV_NOPTS_VALUE);
        s.FrameLastDelay = 0;
        s.FrameTimer = NowSeconds();
        s.FrameTimerStart = s.FrameTimer;
    }
    // The fault counts start over, and INT64_MIN ensures the first timestamp after the flush never
    // counts as a fault.
    s.PtsFaults = s.DtsFaults = 0;
    s.LastPts = s.LastDts = INT64_MIN;
    // A thinning ratio of 1 passes every picture again.
    s.SkipFrames = 1;
    s.SkipFramesIndex = 0;
    // QueuePicture reads this flag to end a seek's dropping of older pictures.
    s.FirstFrameAfterFlush = true;
}

// 1 with a picture to pass on, 0 without, −1 once the queue is aborted.
int NextVideoFrame(TPlaybackState &s, AVFrame &picture)
{
    AVCodecContext *decoder = s.VideoDecoder.get();
    for (;;) {
        // A packet is fetched only when the decoder wants input (EAGAIN) or is drained (EOF); any
        // other error returns 0, and the caller just loops.
        const int received = ff::avcodec_receive_frame(decoder, &picture);
        if (received == 0) {
            if (picture.pts != AV_NOPTS_VALUE) {
                // A timestamp that does not increase counts as a fault; for example, pts 100
                // followed by 90 makes PtsFaults go up by one.
                if (picture.pts <= s.LastPts) {
                    ++s.PtsFaults;
                }
                s.LastPts = picture.pts;
            }
            if (picture.pkt_dts != AV_NOPTS_VALUE) {
                if (picture.pkt_dts <= s.LastDts) {
                    ++s.DtsFaults;
                }
                s.LastDts = picture.pkt_dts;
            }
            // The decoder's reordered time unless it proved worse than the packet order.
            std::int64_t pts = 0;
            // With PtsFaults 3 and DtsFaults 1, pkt_dts is used. If neither timestamp is known,
            // the time is 0, which the clock treats as unknown.
            if (picture.pts != AV_NOPTS_VALUE
                && (picture.pkt_dts == AV_NOPTS_VALUE || s.PtsFaults <= s.DtsFaults)) {
                pts = picture.pts;
            } else if (picture.pkt_dts != AV_NOPTS_VALUE) {
                pts = picture.pkt_dts;
            }
            picture.pts = pts;
            // Thinning accumulates one per picture and passes a picture each time the total
            // reaches SkipFrames. With 2, the index goes 1 (dropped), then 2 (passed, back to 0).
            // With 0.95, the index goes 1 (passed), then 1 − max(0.95, 1) = 0, so every picture
            // passes.
            s.SkipFramesIndex += 1;
            if (s.SkipFramesIndex >= s.SkipFrames) {
                s.SkipFramesIndex -= std::max(s.SkipFrames.load(), 1.0);
                return 1;
            }
            ff::av_frame_unref(&picture);
            continue; // thinned out
        }
        if (received != AVERROR(EAGAIN) && received != AVERROR_EOF) {
            return 0;
        }
        TQueuedPacket entry;
        // Blocks until a packet arrives; a negative result means the queue was aborted.
        if (s.VideoQueue.Get(entry, true) < 0) {
            return -1;
        }
        if (entry.Flush) {
            FlushVideo(s);
            return 0;
        }
        // An empty packet with no data marks the end; sending null starts draining, so the decoder
        // hands out its remaining pictures and then EOF.
        const bool endMarker = entry.Packet->size == 0 && !entry.Packet->data;
        ff::avcodec_send_packet(decoder, endMarker ? nullptr : entry.Packet.get());
        // A second end marker after EOF reports the position unless EndReported is set;
        // FilterAndQueue clears that flag for each picture it queues.
        if (endMarker && received == AVERROR_EOF) {
            if (!s.EndReported) {
                ReportPosition(s);
            }
            return 0; // drained: nothing more until the next flush
        }
    }
}

// The picture's time into the video clock; the clock moves on by one frame (and repeats).
double OutputPictureClock(TPlaybackState &s, const AVFrame &picture, double pts)
{
    if (pts != 0) {
        s.VideoClockValue = pts;
    } else {
        pts = s.VideoClockValue;
    }
    // The frame duration comes from the decoder's time base, or else from 1/avg_frame_rate (25/1
    // gives 0.04), or else falls back to 0.04.
    double frameDelay = av_q2d(s.VideoDecoder->time_base);
    if (frameDelay <= 0) {
        const AVRational rate = s.VideoStream->avg_frame_rate;
        frameDelay = rate.num > 0 && rate.den > 0 ? av_q2d(AVRational {rate.den, rate.num}) : 0.04;
    }
    // Each repeat adds half a frame; with a delay of 0.04 and repeat_pict 1, the clock moves on by
    // 0.06.
    s.VideoClockValue += frameDelay + picture.repeat_pict * frameDelay * 0.5;
    return pts;
}

// Queues a YUV 4:2:0 picture; −1 once the queue is aborted.
int QueuePicture(TPlaybackState &s, TFramePtr picture, double pts, std::int64_t position)
{
    {
        std::unique_lock<std::mutex> held(s.PictureLock);
        // Finding more than one picture waiting with no refresh pending lowers the thinning ratio
        // by 5%, with a floor of 0.95; for example, 2 becomes 1.9.
        if (s.PictureCount > 1 && !s.RefreshPending) {
            s.SkipFrames = std::max(0.95, s.SkipFrames * 0.95);
        }
        // Waits for a free slot or for an abort.
        s.PictureChanged.wait(held, [&s] {
            return s.PictureCount < TPlaybackState::kPictureSlots || s.VideoQueue.Aborted();
        });
        if (s.VideoQueue.Aborted()) {
            return -1;
        }
    }
    // The slot is written without the lock; it counts as queued only once PictureCount is
    // incremented under the lock at the end.
    TPictureSlot &slot = s.Pictures[static_cast<std::size_t>(s.PictureWrite)];
    // Rounded down to even sides for the halved chroma planes, so 1081 becomes 1080.
    slot.Width = picture->width & ~1;
    slot.Height = picture->height & ~1;
    slot.SampleAspect = picture->sample_aspect_ratio;
    slot.Overlay = std::move(picture);
    slot.Allocated = true;
    // The hook draws into the picture, so it needs a buffer of its own; if that cannot be made,
    // the hook is skipped but the picture is still queued.
    if (ff::av_frame_make_writable(slot.Overlay.get()) >= 0) {
        s.Player.RunPictureHook(s, *slot.Overlay, pts);
    }
    slot.Pts = pts;
    slot.Position = position;
    s.PictureWrite = (s.PictureWrite + 1) % TPlaybackState::kPictureSlots;
    std::lock_guard<std::mutex> guard(s.PictureLock);
    // The first picture after a seek's flush ends the dropping of older pictures; under the
    // lock, so that the display never takes this picture for an old one.
    if (s.SeekHappened && s.FirstFrameAfterFlush) {
        s.SeekHappened = false;
        s.PausedBeforeSeek = false;
    }
    // The target time is set under the same lock as the count increment.
    slot.TargetTime = TargetTime(s, pts);
    ++s.PictureCount;
    return 0;
}

// The filtered pictures of one decoded picture, into the queue; false to end the thread.
bool FilterAndQueue(TPlaybackState &s, AVFrame &decoded)
{
    // The graph is rebuilt on the first picture and whenever the size or format differs from what
    // the source was built for, such as a mid-stream resolution change.
    if (!s.VideoGraph || decoded.width != s.VideoSource->outputs[0]->w
        || decoded.height != s.VideoSource->outputs[0]->h
        || decoded.format != s.VideoSource->outputs[0]->format) {
        if (!BuildGraph(s, decoded)) {
            return false;
        }
    }
    // Read before the frame is handed to the buffer source, which takes the frame's references.
    const std::int64_t position = decoded.pkt_pos;
    if (ff::av_buffersrc_add_frame(s.VideoSource, &decoded) < 0) {
        return false;
    }
    // Drains every picture the graph has ready; a failed get (none ready) ends with true.
    for (;;) {
        TFramePtr filtered(ff::av_frame_alloc());
        if (ff::av_buffersink_get_frame(s.VideoSink, filtered.get()) < 0) {
            return true;
        }
        // A pts of 180000 in a 1/90000 time base is 2.0 s; an unknown pts becomes 0.
        const double pts = filtered->pts == AV_NOPTS_VALUE
            ? 0
            : static_cast<double>(filtered->pts) * av_q2d(s.VideoStream->time_base);
        const double shownPts = OutputPictureClock(s, *filtered, pts);
        if (QueuePicture(s, std::move(filtered), shownPts, position) < 0) {
            return false;
        }
        s.Player.FrameDecoded.Set();
        s.EndReported = false;
        // A nonzero count marks an open-paused start: the first queued picture raises 1 to 2, and
        // the second calls PausedAfterOpen and clears the count.
        if (s.OpenPausedCount != 0) {
            if (s.OpenPausedCount > 1) {
                s.OpenPausedCount = 0;
                s.Player.PausedAfterOpen();
            } else {
                ++s.OpenPausedCount;
            }
        }
    }
}

// RGBA palette entries to Y, U, V and alpha (studio range).
void PaletteToYuva(AVSubtitleRect &rect)
{
    // Converts in place. Each palette entry has alpha in the top byte, and the output keeps alpha
    // there with Y, U and V below it. For example, white (255,255,255) gives Y 235, U 128, V 128,
    // and black gives Y 17, U 128, V 128.
    auto *palette = reinterpret_cast<std::uint32_t *>(rect.data[1]);
    for (int i = 0; i < rect.nb_colors; ++i) {
        const std::uint32_t c = palette[i];
        const int a = static_cast<int>(c >> 24), r = static_cast<int>((c >> 16) & 0xff);
        const int g = static_cast<int>((c >> 8) & 0xff), b = static_cast<int>(c & 0xff);
        const int y = (263 * r + 516 * g + 100 * b + 16896 + 512) >> 10;
        const int u = (-152 * r - 298 * g + 450 * b + 131072 + 512) >> 10;
        const int v = (450 * r - 377 * g - 73 * b + 131072 + 512) >> 10;
        palette[i] = (static_cast<std::uint32_t>(a) << 24)
            | (static_cast<std::uint32_t>(std::clamp(y, 0, 255)) << 16)
            | (static_cast<std::uint32_t>(std::clamp(u, 0, 255)) << 8)
            | static_cast<std::uint32_t>(std::clamp(v, 0, 255));
    }
}

} // namespace

// Frees the subtitle's contents, then the struct that SubtitleThreadRun allocated with new.
void TSubtitleDeleter::operator()(AVSubtitle *subtitle) const
{
    ff::avsubtitle_free(subtitle);
    delete subtitle;
}

void VideoThreadRun(TPlaybackState &s)
{
    TFramePtr decoded(ff::av_frame_alloc());
    for (;;) {
        // Polls every 10 ms while paused, but keeps decoding during a seek or an open-paused
        // start, so that one picture can be shown.
        while (
            s.Paused && !s.VideoQueue.Aborted() && !s.PausedBeforeSeek && s.OpenPausedCount == 0) {
            SleepMs(10);
        }
        const int got = NextVideoFrame(s, *decoded);
        if (got < 0) {
            break;
        }
        if (got == 0) {
            continue;
        }
        const bool going = FilterAndQueue(s, *decoded);
        // The frame is unreferenced after each use so it can be reused for the next receive.
        ff::av_frame_unref(decoded.get());
        if (!going) {
            break;
        }
    }
    // On exit the graph is released, and VideoEnded with FrameDecoded wakes anyone waiting for
    // pictures.
    s.VideoGraph.reset();
    s.VideoSource = s.VideoSink = nullptr;
    s.VideoEnded = true;
    s.Player.FrameDecoded.Set();
}

void SubtitleThreadRun(TPlaybackState &s)
{
    for (;;) {
        while (s.Paused && !s.SubtitleQueue.Aborted() && !s.PausedBeforeSeek) {
            SleepMs(10);
        }
        TQueuedPacket entry;
        if (s.SubtitleQueue.Get(entry, true) < 0) {
            return;
        }
        // The flush entry resets only the decoder; queued subpictures are kept.
        if (entry.Flush) {
            ff::avcodec_flush_buffers(s.SubtitleDecoder.get());
            continue;
        }
        {
            // Waits for a free slot before decoding, so no decoded subtitle is ever held without a
            // place to go.
            std::unique_lock<std::mutex> held(s.SubpictureLock);
            s.SubpictureChanged.wait(held, [&s] {
                return s.SubpictureCount < TPlaybackState::kSubpictureSlots
                    || s.SubtitleQueue.Aborted();
            });
            if (s.SubtitleQueue.Aborted()) {
                return;
            }
        }
        const double pts = entry.Packet->pts == AV_NOPTS_VALUE
            ? 0
            : static_cast<double>(entry.Packet->pts) * av_q2d(s.SubtitleStream->time_base);
        TSubtitlePtr subtitle(new AVSubtitle {});
        int got = 0;
        if (ff::avcodec_decode_subtitle2(
                s.SubtitleDecoder.get(), subtitle.get(), &got, entry.Packet.get())
                < 0
            || !got) {
            continue;
        }
        // Only bitmap subtitles (format 0) are queued; their palettes are converted to YUVA for
        // the YUV pictures.
        if (subtitle->format != 0) {
            continue; // text subtitles are not shown
        }
        for (unsigned i = 0; i < subtitle->num_rects; ++i) {
            PaletteToYuva(*subtitle->rects[i]);
        }
        // Filled outside the lock; the count increment under the lock publishes it.
        TSubpictureSlot &slot = s.Subpictures[static_cast<std::size_t>(s.SubpictureWrite)];
        slot.Pts = pts;
        slot.Subtitle = std::move(subtitle);
        s.SubpictureWrite = (s.SubpictureWrite + 1) % TPlaybackState::kSubpictureSlots;
        std::lock_guard<std::mutex> guard(s.SubpictureLock);
        ++s.SubpictureCount;
    }
}

} // namespace vm
