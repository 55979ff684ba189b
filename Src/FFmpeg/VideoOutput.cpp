// Video output: pre-processing (custom hook, hook modules), frame-rate synchronisation, the
// filter graph, encoding, previews and per-frame statistics.
#include "FFmpeg/TCustomFFmpeg.h"
#include "FFmpeg/TranscodeRun.h"
#include "FFmpegErrors.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace vm {

namespace {

// A picture's own duration in the encoder's time base, at least one tick: its packet's, else
// one frame of its source.
std::int64_t OwnDuration(
    const AVFrame &picture, AVRational sinkBase, const AVStream &source, AVRational encoderBase)
{
    std::int64_t duration = 0;
    if (picture.pkt_duration > 0) {
        duration = ff::av_rescale_q(picture.pkt_duration, sinkBase, encoderBase);
    } else if (source.avg_frame_rate.num > 0 && source.avg_frame_rate.den > 0) {
        duration = ff::av_rescale_q(1, av_inv_q(source.avg_frame_rate), encoderBase);
    }
    return std::max<std::int64_t>(1, duration);
}

} // namespace

void TCustomFFmpeg::DecodedVideo(TRun &run, TInputStream &ist, int number, AVFrame *frame)
{
    ist.Quality = frame->quality;
    PreProcessVideoFrame(ist, frame);
    if (!ReadyForOutput(ist)) {
        return;
    }
    for (auto &ost : run.Ost) {
        if (ost->SourceIndex != number || !ost->EncodingNeeded) {
            continue;
        }
        // A picture of another size or format than the graph was made for: rebuild the graph,
        // the crop bands rescaled to the new size (kept even).
        if (frame->width != ost->GraphWidth || frame->height != ost->GraphHeight
            || frame->format != ost->GraphPixFmt) {
            const char *name = ff::av_get_pix_fmt_name(static_cast<AVPixelFormat>(frame->format));
            Log(llQuiet,
                Format("Input Stream #%d.%d frame size changed to %dx%d, %s", ist.FileIndex,
                    ist.Index, frame->width, frame->height, name ? name : "none"));
            if (ost->InitialHeight > 0 && ost->InitialWidth > 0) {
                // In 64 bits: a band times a size of tens of thousands of lines overflows an int.
                const auto rescaled = [](int size, int band, int initial) {
                    return static_cast<int>(static_cast<std::int64_t>(size) * band / initial) & ~1;
                };
                ost->TopBand = rescaled(frame->height, ost->InitialTopBand, ost->InitialHeight);
                ost->BottomBand
                    = rescaled(frame->height, ost->InitialBottomBand, ost->InitialHeight);
                ost->LeftBand = rescaled(frame->width, ost->InitialLeftBand, ost->InitialWidth);
                ost->RightBand = rescaled(frame->width, ost->InitialRightBand, ost->InitialWidth);
            }
            ost->ResampleWidth = frame->width - ost->LeftBand - ost->RightBand;
            ost->ResampleHeight = frame->height - ost->TopBand - ost->BottomBand;
            ost->ResamplePixFmt = frame->format;
            ConfigureFilters(*ost, ist, frame->width, frame->height,
                static_cast<AVPixelFormat>(frame->format), frame->sample_aspect_ratio);
        }
        if (ost->SubtitleSource) {
            PushBurnCanvas(*ost, *frame);
        }
        if (ff::av_buffersrc_add_frame_flags(ost->BufferSource, frame, AV_BUFFERSRC_FLAG_KEEP_REF)
            < 0) {
            throw FFmpegException("Error while filtering the picture");
        }
        EncodeFilteredPictures(*ost, ist);
    }
}

void TCustomFFmpeg::EncodeFilteredPictures(TOutputStream &ost, TInputStream &ist)
{
    while (true) {
        const int result = ff::av_buffersink_get_frame(ost.BufferSink, ost.Filtered.get());
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) {
            return;
        }
        if (result < 0) {
            throw FFmpegException(FormatAvError("Error while filtering the picture", result));
        }
        DoVideoOut(ost, ist, ost.Filtered.get());
        ff::av_frame_unref(ost.Filtered.get());
    }
}

void TCustomFFmpeg::PreProcessVideoFrame(TInputStream &ist, AVFrame *frame)
{
    ++stats_.HookFrameCount;
    if (!HookCallback && !Options.UsingVhook) {
        return;
    }
    if (ff::av_frame_make_writable(frame) < 0) {
        Log(llError, "hook buf malloc error.");
        return;
    }
    if (HookCallback) {
        RunCustomHook(frame, ist.Pts);
    } else {
        TVhookPicture picture {};
        for (int i = 0; i < 4; ++i) {
            picture.data[i] = frame->data[i];
            picture.linesize[i] = frame->linesize[i];
        }
        ProcessVideoHooks(
            job_.Vhooks, &picture, frame->format, frame->width, frame->height, ist.Pts);
    }
}

bool TCustomFFmpeg::ToRgbBitmap(TRgbConversion &state, const AVFrame *picture)
{
    state.ToRgb.reset(ff::sws_getCachedContext(state.ToRgb.release(), picture->width,
        picture->height, static_cast<AVPixelFormat>(picture->format), picture->width,
        picture->height, AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!state.ToRgb) {
        return false;
    }
    state.Bitmap.Resize(picture->width, picture->height);
    std::uint8_t *rows[4] = {state.Bitmap.Pixels.data(), nullptr, nullptr, nullptr};
    const int strides[4] = {state.Bitmap.Stride, 0, 0, 0};
    ff::sws_scale(
        state.ToRgb.get(), picture->data, picture->linesize, 0, picture->height, rows, strides);
    return true;
}

void TCustomFFmpeg::RunCustomHook(AVFrame *frame, std::int64_t timeUs)
{
    bool stop = false;
    if (!ToRgbBitmap(hookRgb_, frame)) {
        Log(llError, "Cannot initialize the toRGB conversion context");
        stop = true;
    } else {
        bool writeBack = true;
        try {
            HookCallback(*this, hookRgb_.Bitmap, stop, writeBack, timeUs, stats_.HookFrameCount);
        } catch (const std::exception &e) {
            Log(llError, std::string("Error occurs OnCustomHook: ") + e.what());
            writeBack = false;
        }
        if (writeBack) {
            TBitmap24 &bitmap = hookRgb_.Bitmap;
            hookRgb_.FromRgb.reset(ff::sws_getCachedContext(hookRgb_.FromRgb.release(),
                bitmap.Width, bitmap.Height, AV_PIX_FMT_BGR24, frame->width, frame->height,
                static_cast<AVPixelFormat>(frame->format), SWS_BICUBIC, nullptr, nullptr, nullptr));
            if (!hookRgb_.FromRgb) {
                Log(llError, "Cannot initialize the fromRGB conversion context");
                stop = true;
            } else {
                const std::uint8_t *rows[4] = {bitmap.Pixels.data(), nullptr, nullptr, nullptr};
                const int strides[4] = {bitmap.Stride, 0, 0, 0};
                ff::sws_scale(hookRgb_.FromRgb.get(), rows, strides, 0, bitmap.Height, frame->data,
                    frame->linesize);
            }
        }
    }
    if (stop) {
        HookCallback = nullptr;
        Options.UsingVhook = false;
    }
}

void TCustomFFmpeg::DoVideoOut(TOutputStream &ost, TInputStream &ist, AVFrame *picture)
{
    AVCodecContext *encoder = ost.Encoder;
    const double timeBase = av_q2d(encoder->time_base);
    const AVRational sinkBase = ff::av_buffersink_get_time_base(ost.BufferSink);
    std::int64_t ptsUs = ost.SyncIst->Pts;
    if (ost.SyncIst == &ist && picture->pts != AV_NOPTS_VALUE) {
        ptsUs = ff::av_rescale_q(picture->pts, sinkBase, AV_TIME_BASE_Q);
    }
    const double syncIpts = static_cast<double>(ptsUs - Options.StartTime) / 1000000.0 / timeBase;
    if (syncIpts < -0.5) {
        // A picture before the start position (decoded from the key frame before an input
        // start): it belongs to no output frame.
        return;
    }
    const int copies = PictureCopies(ost, syncIpts);
    // At a constant rate the picture's duration is made of copies; otherwise its packet
    // carries it (the last picture's is the one that counts).
    const std::int64_t duration = ConstantFrameRate(ost)
        ? 1
        : OwnDuration(*picture, sinkBase, *ist.Stream, encoder->time_base);
    EncodePictureCopies(ost, ist, picture, copies, ptsUs, duration);
    if (ConstantFrameRate(ost)) {
        if (!ost.LastPicture) {
            ost.LastPicture.reset(ff::av_frame_alloc());
        }
        ff::av_frame_unref(ost.LastPicture.get());
        if (!ost.LastPicture || ff::av_frame_ref(ost.LastPicture.get(), picture) < 0) {
            throw FFmpegException("Out of memory in do_video_out");
        }
    }
}

// A constant output frame rate: pictures are repeated or dropped onto it (not when they pass
// through or keep their own times).
bool TCustomFFmpeg::ConstantFrameRate(const TOutputStream &ost) const
{
    const bool variable = Options.VideoSyncMethod == 2
        || (Options.VideoSyncMethod < 0
            && (OutputContext(ost.FileIndex)->oformat->flags & AVFMT_VARIABLE_FPS));
    return Options.VideoSyncMethod != 0 && !variable;
}

// How many times the picture at syncIpts (encoder time base) goes out: none drops it, more
// than one repeats it over the time since the last picture. A variable rate moves the clock
// to the picture instead.
int TCustomFFmpeg::PictureCopies(TOutputStream &ost, double syncIpts)
{
    if (Options.VideoSyncMethod == 0) {
        ost.SyncOpts = std::llround(syncIpts);
        return 1;
    }
    int nb = 1;
    const double vdelta = syncIpts - static_cast<double>(ost.SyncOpts);
    if (vdelta < -1.1) {
        nb = 0;
    } else if (!ConstantFrameRate(ost)) {
        if (vdelta <= -0.6) {
            nb = 0;
        } else if (vdelta > 0.6) {
            ost.SyncOpts = std::llround(syncIpts);
        }
    } else if (vdelta > 1.1) {
        nb = static_cast<int>(std::llround(vdelta));
    }
    if (nb == 0) {
        ++stats_.DropCount;
        stats_.DupDropPending = true;
        if (Options.Verbose > 2) {
            Log(llVerbose, "*** drop!");
        }
    } else if (nb > 1) {
        stats_.DupCount += nb - 1;
        stats_.DupDropPending = true;
        if (Options.Verbose > 2) {
            LogFormat(llVerbose, "*** %d dup!", nb - 1);
        }
    }
    return nb;
}

// The picture encoded `copies` times from the output clock on (within the frame limit), each
// copy lasting `duration` (encoder time base).
void TCustomFFmpeg::EncodePictureCopies(TOutputStream &ost, TInputStream &ist, AVFrame *picture,
    int copies, std::int64_t ptsUs, std::int64_t duration)
{
    AVCodecContext *encoder = ost.Encoder;
    const int nb = std::min(copies, Options.Kind[mkVideo].MaxFrames - ost.FrameNumber);
    for (int i = 0; i < nb && !state_.StopRequested; ++i) {
        picture->pts = ost.SyncOpts;
        picture->pict_type = AV_PICTURE_TYPE_NONE;
        if (encoder->flags & (AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME)) {
            picture->top_field_first
                = Options.TopFieldFirst == -1 ? picture->top_field_first : Options.TopFieldFirst;
        }
        picture->quality = Options.SameQuality ? ist.Quality : encoder->global_quality;
        if (duration > 1) {
            ost.PictureDurations[ost.SyncOpts] = duration;
        }
        const std::int64_t sizeBefore = stats_.VideoSize;
        EncodeVideoFrame(ost, picture);
        const int frameSize = static_cast<int>(stats_.VideoSize - sizeBefore);
        if (PreviewFlags() != 0) {
            DeliverPreview(picture, ptsUs);
        }
        if (!Options.VstatsFileName.empty() && frameSize > 0) {
            DoVideoStats(ost, frameSize);
        }
        ++ost.SyncOpts;
        ++ost.FrameNumber;
    }
}

// The end of the source's pictures at a constant rate: the last picture is repeated until it
// has lasted its own duration, as far as the source's pictures go (its time stamp plus its
// duration) within the recording time.
void TCustomFFmpeg::RepeatLastPicture(TOutputStream &ost, TInputStream &ist)
{
    AVFrame *last = ost.LastPicture.get();
    if (!last || !last->buf[0] || ost.SyncIst != &ist || ist.NextPts == AV_NOPTS_VALUE) {
        return;
    }
    std::int64_t endUs = ist.NextPts;
    if (Options.RecordingTime != kUnlimitedTime) {
        endUs = std::min(endUs, Options.StartTime + Options.RecordingTime);
    }
    const double endIpts = static_cast<double>(endUs - Options.StartTime) / 1000000.0
        / av_q2d(ost.Encoder->time_base);
    const std::int64_t missing = std::llround(endIpts) - ost.SyncOpts;
    if (missing > 0) {
        const int copies = static_cast<int>(std::min<std::int64_t>(missing, INT32_MAX));
        stats_.DupCount += copies;
        stats_.DupDropPending = true;
        EncodePictureCopies(ost, ist, last, copies, ist.Pts, 1);
    }
    ff::av_frame_unref(last);
}

void TCustomFFmpeg::EncodeVideoFrame(TOutputStream &ost, AVFrame *frame)
{
    if (ff::avcodec_send_frame(ost.Encoder, frame) < 0) {
        throw FFmpegException("Video encoding failed");
    }
    ReceivePackets(ost, true);
}

void TCustomFFmpeg::DeliverPreview(const AVFrame *frame, std::int64_t timeUs)
{
    // The flags are read and written under the preview lock; the callback and the window run
    // without it, so that a callback waiting for the main thread cannot block a main thread
    // that changes the flags.
    const std::uint8_t flags = PreviewFlags();
    const std::int64_t now = NowUs();
    if (now - lastPreviewTime_ <= PreviewIntervalUs) {
        return;
    }
    std::uint8_t cleared = 0;
    if ((flags & 2) && PreviewBitmapCallback) {
        if (!ToRgbBitmap(previewRgb_, frame)) {
            Log(llError, "Cannot initialize the toRGB conversion context");
            cleared = 2;
        } else {
            try {
                PreviewBitmapCallback(*this, previewRgb_.Bitmap, timeUs, stats_.HookFrameCount);
            } catch (const std::exception &e) {
                // A preview never ends the conversion: the failing preview is switched off.
                Log(llError, std::string("Error occurs OnPreviewBitmap: ") + e.what());
                cleared = 2;
            }
        }
        lastPreviewTime_ = now;
    } else if (flags & 1) {
        std::unique_ptr<TPreviewer> previewer;
        {
            std::lock_guard<std::mutex> guard(PreviewLock());
            previewer = std::move(previewer_);
        }
        if (!previewer) {
            previewer = MakePreviewer();
        }
        if (!ToRgbBitmap(previewRgb_, frame)) {
            Log(llError, "Cannot initialize the toRGB conversion context");
            cleared = 1;
        } else if (!previewer || !ShowPreviewFrame(*previewer, timeUs)) {
            cleared = 1;
        }
        lastPreviewTime_ = now;
        std::lock_guard<std::mutex> guard(PreviewLock());
        if (!cleared && (previewFlags_ & 1)) {
            previewer_ = std::move(previewer);
        }
    }
    if (cleared) {
        SetPreviewFlags(static_cast<std::uint8_t>(PreviewFlags() & ~cleared));
    }
}

bool TCustomFFmpeg::ShowPreviewFrame(TPreviewer &previewer, std::int64_t timeUs)
{
    try {
        return previewer.ShowFrame(previewRgb_.Bitmap, stats_.HookFrameCount, timeUs);
    } catch (const std::exception &e) {
        Log(llError, std::string("Error occurs in the preview window: ") + e.what());
        return false;
    }
}

void TCustomFFmpeg::DoVideoStats(TOutputStream &ost, int frameSize)
{
    if (ost.Encoder->codec_type != AVMEDIA_TYPE_VIDEO) {
        return;
    }
    if (!vstatsFile_) {
        vstatsFile_.reset(std::fopen(Options.VstatsFileName.c_str(), "w"));
        if (!vstatsFile_) {
            throw FFmpegException("fopen fail: " + Options.VstatsFileName);
        }
    }
    const AVCodecContext *encoder = ost.Encoder;
    std::fprintf(vstatsFile_.get(), "frame= %5d q= %2.1f ", ost.FrameNumber,
        static_cast<double>(ost.Quality) / FF_QP2LAMBDA);
    std::fprintf(vstatsFile_.get(), "f_size= %6d ", frameSize);
    double ti1 = static_cast<double>(ost.SyncOpts) * av_q2d(encoder->time_base);
    if (ti1 < 0.01) {
        ti1 = 0.01;
    }
    const double bitRate = frameSize * 8 / av_q2d(encoder->time_base) / 1000.0;
    const double averageRate = static_cast<double>(stats_.VideoSize) * 8 / ti1 / 1000.0;
    std::fprintf(vstatsFile_.get(),
        "s_size= %8.0fkB time= %0.3f br= %7.1fkbits/s avg_br= %7.1fkbits/s ",
        static_cast<double>(stats_.VideoSize) / 1024, ti1, bitRate, averageRate);
    std::fprintf(vstatsFile_.get(), "type= %c\n", ost.PictType);
}

} // namespace vm
