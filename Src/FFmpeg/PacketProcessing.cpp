// Packet processing: decoding, stream copy, audio conversion and frame assembly, subtitles,
// flushing and writing packets through the bitstream filters.
#include "FFmpeg/TCustomFFmpeg.h"
#include "FFmpeg/TranscodeRun.h"
#include "FFmpegErrors.h"
#include "SampleRates.h"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <thread>
#include <vector>

namespace vm {

namespace {

// Takes demuxed packets from the input streams: copies them to stream-copy outputs with rescaled
// times, or decodes them (here or on a decode thread) and hands the frames on, with a null packet
// meaning the end of a stream. Audio frames go through volume, trimming at the start time,
// resampling and sync correction into the group owner's FIFO, which is cut into encoder frames.
// Subtitles are decoded, clipped to the recording window and encoded, then written at once or held
// until the file's pictures and sound reach them. Each input stream keeps its clock in Pts/NextPts
// (µs), updated per packet and per frame. Every output packet ends in WritePacket, then through
// the group owner's bitstream filters, then MuxPacket, which keeps dts increasing and moves the
// slot's media end that releases held subtitles.
template<typename T> void ScaleSamples(std::uint8_t *data, int count, int volume, T low, T high)
{
    T *samples = reinterpret_cast<T *>(data);
    for (int i = 0; i < count; ++i) {
        // Rounded fixed-point gain with 256 as unity: sample 1000 at volume 512 gives (512000 +
        // 128) >> 8 = 2000. The product is widened to 64 bits, so 32-bit samples cannot overflow
        // before the clamp.
        const std::int64_t v = (static_cast<std::int64_t>(samples[i]) * volume + 128) >> 8;
        samples[i] = static_cast<T>(std::clamp<std::int64_t>(v, low, high));
    }
}

template<typename T> void ScaleFloats(std::uint8_t *data, int count, int volume)
{
    T *samples = reinterpret_cast<T *>(data);
    // Volume 256 gives factor 1; float samples are then clamped to −1..1.
    const T factor = static_cast<T>(volume) / 256;
    for (int i = 0; i < count; ++i) {
        samples[i] = std::clamp<T>(samples[i] * factor, -1, 1);
    }
}

// "vol": every sample times volume / 256, clipped to the format's range (16-bit samples:
// (v × volume + 128) >> 8 within −32768..32767).
void ApplyVolume(AVFrame *frame, int volume)
{
    const auto format = static_cast<AVSampleFormat>(frame->format);
    const bool planar = ff::av_sample_fmt_is_planar(format);
    const int channels = frame->ch_layout.nb_channels;
    // Planar formats have one plane per channel of nb_samples values each. Packed formats
    // interleave all channels in plane 0, so the count is multiplied by channels: packed stereo
    // with 1024 samples gives one plane of 2048 values.
    const int planes = planar ? channels : 1;
    const int count = frame->nb_samples * (planar ? 1 : channels);
    for (int p = 0; p < planes; ++p) {
        std::uint8_t *data = frame->extended_data[p];
        // The packed form picks the element type, so S16P and S16 share one case.
        switch (ff::av_get_packed_sample_fmt(format)) {
        case AV_SAMPLE_FMT_S16:
            ScaleSamples<std::int16_t>(data, count, volume, INT16_MIN, INT16_MAX);
            break;
        case AV_SAMPLE_FMT_S32:
            ScaleSamples<std::int32_t>(data, count, volume, INT32_MIN, INT32_MAX);
            break;
        case AV_SAMPLE_FMT_FLT:
            ScaleFloats<float>(data, count, volume);
            break;
        case AV_SAMPLE_FMT_DBL:
            ScaleFloats<double>(data, count, volume);
            break;
        case AV_SAMPLE_FMT_U8:
            for (int i = 0; i < count; ++i) {
                // Unsigned 8-bit samples are centred on 128: value 200 at volume 128 gives ((72 ×
                // 128) + 128) >> 8 = 36, stored as 164.
                const int v = ((data[i] - 128) * volume + 128) >> 8;
                data[i] = static_cast<std::uint8_t>(std::clamp(v, -128, 127) + 128);
            }
            break;
        // Any other sample format passes through unchanged.
        default:
            break;
        }
    }
}

// Sample planes for `samples` samples in the encoder's format and channels.
TSamplePlanesPtr AllocateSamples(const AVCodecContext *encoder, int samples)
{
    // The null linesize argument drops the line size; alignment 0 asks for the default. The
    // returned pointer array is owned by TSamplePlanesPtr.
    std::uint8_t **planes = nullptr;
    if (ff::av_samples_alloc_array_and_samples(
            &planes, nullptr, encoder->ch_layout.nb_channels, samples, encoder->sample_fmt, 0)
        < 0) {
        throw FFmpegException("Out of memory in do_audio_out");
    }
    return TSamplePlanesPtr(planes);
}

// Holes in the sound shorter than this stay smoothed by the count of samples: a frame's worth of
// jitter in the source's time stamps, and a dropped frame of most codecs.
constexpr std::int64_t kSoundGapToleranceUs = 40000;

// The output shows pictures (a cover picture does not count).
bool OutputHasPictures(const AVFormatContext &output)
{
    // An attached picture (cover art) is a video stream but not a picture track.
    // AudioSyncCorrection decides from this whether sound gaps are filled.
    return std::any_of(output.streams, output.streams + output.nb_streams, [](const AVStream *s) {
        return s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO
            && !(s->disposition & AV_DISPOSITION_ATTACHED_PIC);
    });
}

} // namespace

// Handles one demuxed packet of input stream `number`, or that stream's end when packet is null.
// It sets the stream clock, gives the packet to the stream copies, then either moves the clock by
// the packet's length or decodes it. Returns -1 on a decode failure or a stream that is neither
// audio, video nor subtitle, else 0.
int TCustomFFmpeg::OutputPacket(TRun &run, TInputStream &ist, int number, const AVPacket *packet)
{
    // Until a time is known, NextPts starts from Pts, so a first packet without dts still has a
    // clock.
    if (ist.NextPts == AV_NOPTS_VALUE) {
        ist.NextPts = ist.Pts;
    }
    // The packet's dts, in µs, resets both clocks; packets without dts keep the running estimate.
    if (packet && packet->dts != AV_NOPTS_VALUE) {
        ist.Pts = ist.NextPts
            = ff::av_rescale_q(packet->dts, ist.Stream->time_base, AV_TIME_BASE_Q);
    }
    if (packet) {
        CopyToStreamCopies(run, ist, number, *packet);
    }
    // Nothing decodes this stream, so the clock moves on by the packet's own duration (or one
    // frame). The next packet without dts, and the "re" pacing, still get a time.
    if (!ist.DecodingNeeded) {
        if (packet) {
            ist.NextPts += CopiedPacketDuration(ist, *packet);
        }
        return 0;
    }
    const AVMediaType type = ist.Stream->codecpar->codec_type;
    int status = 0;
    if (type == AVMEDIA_TYPE_SUBTITLE) {
        // Subtitles have nothing to drain: a null packet decodes nothing.
        status = packet ? DecodeSubtitlePacket(run, ist, number, *packet) : 0;
    } else if (type == AVMEDIA_TYPE_AUDIO || type == AVMEDIA_TYPE_VIDEO) {
        status = DecodeFrames(run, ist, number, packet);
    } else {
        return -1;
    }
    if (!packet) {
        // Even after damage at the very end, what the encoders hold still goes out.
        FlushStreamOutputs(run, ist, number);
    }
    return status < 0 ? -1 : 0;
}

// Copied outputs take the packet itself, at the input's pace with "re".
void TCustomFFmpeg::CopyToStreamCopies(
    TRun &run, TInputStream &ist, int number, const AVPacket &packet)
{
    // Decoded streams are paced where their frames come out (DecodedAudio paces itself); pacing
    // here as well would wait twice.
    if (!ist.DecodingNeeded) {
        PaceToWallClock(ist);
    }
    // Packets before the start time are not copied. StartTime 0 means no start was set, so any
    // time passes.
    if (Options.StartTime == 0 || ist.Pts >= Options.StartTime) {
        for (auto &ost : run.Ost) {
            if (ost->SourceIndex == number && !ost->EncodingNeeded) {
                CopyPacket(*ost, ist, packet);
            }
        }
    }
}

// The duration of a packet that is not decoded (µs): its own, else a frame's.
std::int64_t TCustomFFmpeg::CopiedPacketDuration(
    const TInputStream &ist, const AVPacket &packet) const
{
    const AVRational timeBase = ist.Stream->time_base;
    const AVCodecParameters &parameters = *ist.Stream->codecpar;
    if (packet.duration > 0) {
        return ff::av_rescale_q(packet.duration, timeBase, AV_TIME_BASE_Q);
    }
    if (parameters.codec_type == AVMEDIA_TYPE_AUDIO && parameters.sample_rate > 0) {
        // One codec frame of frame_size samples: 1024 at 48000 Hz gives 21333 µs. A frame_size of
        // 0 gives 0.
        return 1000000LL * parameters.frame_size / parameters.sample_rate;
    }
    if (parameters.codec_type == AVMEDIA_TYPE_VIDEO && ist.Stream->avg_frame_rate.num > 0) {
        // One frame at the average rate: 25/1 gives 1/25 s, which is 40000 µs.
        return ff::av_rescale_q(1, av_inv_q(ist.Stream->avg_frame_rate), AV_TIME_BASE_Q);
    }
    return 0;
}

// A subtitle packet, decoded and encoded by every output that takes it; -1 when it cannot be
// decoded.
int TCustomFFmpeg::DecodeSubtitlePacket(
    TRun &run, TInputStream &ist, int number, const AVPacket &packet)
{
    AVSubtitle subtitle {};
    int got = 0;
    // const_cast because the decode call takes a non-const packet.
    if (ff::avcodec_decode_subtitle2(ist.Decoder, &subtitle, &got, const_cast<AVPacket *>(&packet))
        < 0) {
        return -1;
    }
    // This packet produced no subtitle, which is not a failure.
    if (!got) {
        return 0;
    }
    // Frees the decoded rects on every way out, including exceptions thrown by the outputs.
    struct TFreeSubtitle
    {
        AVSubtitle &Subtitle;
        ~TFreeSubtitle() { ff::avsubtitle_free(&Subtitle); }
    } freeSubtitle {subtitle};
    // The packet pts in µs; the decoded display times are offsets in ms from it.
    const std::int64_t pts = packet.pts == AV_NOPTS_VALUE
        ? AV_NOPTS_VALUE
        : ff::av_rescale_q(packet.pts, ist.Stream->time_base, AV_TIME_BASE_Q);
    // Burn-in is drawn once per packet, separately from the outputs that encode the subtitle.
    if (ist.BurnsIn) {
        DrawBurnCanvas(ist, subtitle, pts);
    }
    for (auto &ost : run.Ost) {
        // The start check uses ist.Pts, the clock from the last dts, not the subtitle's own time;
        // KeepWithinRecording then clips by display time.
        if (ost->SourceIndex == number && ost->EncodingNeeded
            && (Options.StartTime == 0 || ist.Pts >= Options.StartTime)) {
            DoSubtitleOut(*ost, subtitle, pts);
        }
    }
    return 0;
}

// Sends an audio or video packet (null: the end) to the decoder and hands on every frame it
// gives; -1 when decoding failed. With a packet a failure stops at once; at the end the frames
// before it still go on.
int TCustomFFmpeg::DecodeFrames(TRun &run, TInputStream &ist, int number, const AVPacket *packet)
{
    // The decode thread is created on the first real packet. A null packet never creates one, so
    // an end with nothing sent decodes here.
    if (ist.DecodesOffThread && !ist.DecodeThread && packet) {
        try {
            ist.DecodeThread = std::make_unique<TDecodeThread>(ist.Decoder);
        } catch (const std::system_error &) {
            ist.DecodesOffThread = false; // no thread to be had: the stream decodes here
        }
    }
    if (ist.DecodeThread) {
        return DecodeFramesOnThread(run, ist, number, packet);
    }
    int status = 0;
    // EAGAIN (output must be read first) and EOF (already drained) are let through, so the frames
    // the decoder holds still come out. A null packet puts the decoder in drain mode.
    const int sent = ff::avcodec_send_packet(ist.Decoder, packet);
    if (sent < 0 && sent != AVERROR_EOF && sent != AVERROR(EAGAIN)) {
        if (packet) {
            return -1;
        }
        // At the end, a send failure is remembered, but the frames still held are received first.
        status = -1;
    }
    // run.Decoded is one frame reused by every stream. TakeDecodedFrame unrefs it after each use.
    AVFrame *frame = run.Decoded.get();
    while (true) {
        const int received = ff::avcodec_receive_frame(ist.Decoder, frame);
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) {
            break;
        }
        if (received < 0) {
            // A receive error gives up the remaining frames, even at the end.
            return -1;
        }
        TakeDecodedFrame(run, ist, number, frame);
    }
    return status;
}

// The packet goes to the stream's decode thread; the pictures it has ready are taken on here.
// At the end (no packet) every picture still to come is waited for, and the thread ends.
int TCustomFFmpeg::DecodeFramesOnThread(
    TRun &run, TInputStream &ist, int number, const AVPacket *packet)
{
    TDecodeThread &thread = *ist.DecodeThread;
    thread.Send(packet);
    AVFrame *frame = run.Decoded.get();
    int status = 0;
    while (true) {
        // At the end (null packet) the receive waits for every frame the thread still has, as the
        // note above says; otherwise it takes what is ready.
        const int received = thread.Receive(frame, packet == nullptr);
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) {
            break;
        }
        if (received < 0) {
            // Unlike decoding on this thread, a bad frame does not end the loop: later frames
            // still come, and -1 is returned afterwards.
            status = -1;
            continue;
        }
        TakeDecodedFrame(run, ist, number, frame);
    }
    if (!packet) {
        // Clearing DecodesOffThread keeps any later packet of this stream on this thread.
        ist.DecodeThread.reset();
        ist.DecodesOffThread = false;
    }
    return status;
}

// Updates the stream clock from the frame, then hands it to the audio or video output. The frame
// is unreferenced when this returns or throws, so run.Decoded is empty for the next receive.
void TCustomFFmpeg::TakeDecodedFrame(TRun &run, TInputStream &ist, int number, AVFrame *frame)
{
    struct TUnref
    {
        AVFrame *Frame;
        ~TUnref() { ff::av_frame_unref(Frame); }
    } unref {frame};
    if (ist.Stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
        TakeAudioFrameTimes(ist, *frame);
        DecodedAudio(run, ist, number, frame);
    } else {
        TakeVideoFrameTimes(ist, *frame);
        DecodedVideo(run, ist, number, frame);
    }
}

// The stream's clock from a decoded audio frame: its pts (else where the last one ended) and
// its length.
void TCustomFFmpeg::TakeAudioFrameTimes(TInputStream &ist, const AVFrame &frame) const
{
    if (frame.pts != AV_NOPTS_VALUE) {
        ist.Pts = ff::av_rescale_q(frame.pts, ist.Stream->time_base, AV_TIME_BASE_Q);
    } else {
        ist.Pts = ist.NextPts;
    }
    // Length from the sample count: 1024 samples at 44100 Hz give 23219 µs (truncated).
    ist.NextPts
        = ist.Pts + (frame.sample_rate > 0 ? 1000000LL * frame.nb_samples / frame.sample_rate : 0);
}

// The stream's clock from a decoded picture: its best-effort time stamp (else where the last
// one ended) and its duration, repeats counted.
void TCustomFFmpeg::TakeVideoFrameTimes(TInputStream &ist, const AVFrame &frame) const
{
    const AVRational timeBase = ist.Stream->time_base;
    if (frame.best_effort_timestamp != AV_NOPTS_VALUE) {
        ist.Pts = ff::av_rescale_q(frame.best_effort_timestamp, timeBase, AV_TIME_BASE_Q);
    } else {
        ist.Pts = ist.NextPts;
    }
    // avg_frame_rate first; r_frame_rate when the average is unknown.
    const AVRational rate = ist.Stream->avg_frame_rate.num > 0 ? ist.Stream->avg_frame_rate
                                                               : ist.Stream->r_frame_rate;
    std::int64_t duration = frame.pkt_duration > 0
        ? ff::av_rescale_q(frame.pkt_duration, timeBase, AV_TIME_BASE_Q)
        : 0;
    if (duration <= 0 && rate.num > 0) {
        duration = ff::av_rescale_q(1, av_inv_q(rate), AV_TIME_BASE_Q);
    }
    // Repeats lengthen the step: a 40000 µs frame with repeat_pict 1 moves the clock 80000 µs.
    ist.NextPts = ist.Pts + duration * (1 + frame.repeat_pict);
}

// The end of an input stream: its outputs give out what they hold, and their encoders are
// drained (in join mode only after the last file).
void TCustomFFmpeg::FlushStreamOutputs(TRun &run, const TInputStream &ist, int number)
{
    // In join mode the inputs feed the same encoders one after another, so only the last input
    // file's end may drain them. Otherwise every stream's end does.
    const bool final = !job_.JoinMode || ist.FileIndex == InputFileCount() - 1;
    for (auto &ost : run.Ost) {
        if (ost->SourceIndex != number || !ost->EncodingNeeded) {
            continue;
        }
        FlushOutput(run, *ost);
        TOutputStream &owner = *ost->GroupOwner;
        // The flag lives on the group owner, so a group's encoder is drained once even if several
        // of its streams get here.
        if (final && !owner.EncoderFlushed && ost->Encoder->codec_type != AVMEDIA_TYPE_SUBTITLE) {
            owner.EncoderFlushed = true;
            if (ost->Encoder->codec_type == AVMEDIA_TYPE_AUDIO) {
                // Audio: the FIFO's remaining samples go out first, short or padded as the encoder
                // allows, before the encoder is told to end.
                EncodeAudioFifo(*ost, true);
            }
            if (ff::avcodec_is_open(ost->Encoder)) {
                // A null frame puts the encoder in drain mode; ReceivePackets then takes every
                // packet up to EOF.
                ff::avcodec_send_frame(ost->Encoder, nullptr);
                ReceivePackets(*ost, ost->Encoder->codec_type == AVMEDIA_TYPE_VIDEO);
            }
        }
    }
}

void TCustomFFmpeg::PaceToWallClock(const TInputStream &ist) const
{
    // "re": hold a frame until the wall clock since the start reaches its time.
    if (Options.RateEmu) {
        // ahead is the µs by which the stream time is in front of the time since ist.Start: Pts
        // 2000000 with 1500000 elapsed sleeps 500 ms. Being ahead by 1 ms or less is not worth a
        // sleep.
        const std::int64_t ahead = ist.Pts - (NowUs() - ist.Start);
        if (ahead > 1000) {
            std::this_thread::sleep_for(std::chrono::milliseconds(ahead / 1000));
        }
    }
}

// Paces, then says whether the stream has reached the start time; with no start time it always
// returns true.
bool TCustomFFmpeg::ReadyForOutput(const TInputStream &ist) const
{
    PaceToWallClock(ist);
    return Options.StartTime == 0 || ist.Pts >= Options.StartTime;
}

void TCustomFFmpeg::DecodedAudio(TRun &run, TInputStream &ist, int number, AVFrame *frame)
{
    // The volume is changed in place, and only when the frame can be made writable. If that fails,
    // the frame goes on at its original volume.
    if (Options.AudioVolume != 256 && ff::av_frame_make_writable(frame) >= 0) {
        ApplyVolume(frame, Options.AudioVolume);
    }
    PaceToWallClock(ist);
    // Sound before the start position (an output start, or the part decoded from the key
    // frame before an input start) is cut off exactly, as the pictures before it are dropped.
    int skip = 0;
    // skip is the number of input samples before StartTime: Pts 9.98 s, start 10 s, 48000 Hz gives
    // 960 samples. It is capped at nb_samples.
    if (ist.Pts < Options.StartTime && frame->sample_rate > 0) {
        skip = static_cast<int>(std::min<std::int64_t>(frame->nb_samples,
            ff::av_rescale(Options.StartTime - ist.Pts, frame->sample_rate, 1000000)));
    }
    // A frame wholly before the start reaches no output.
    if (skip >= frame->nb_samples) {
        return;
    }
    for (auto &ost : run.Ost) {
        if (ost->SourceIndex == number && ost->EncodingNeeded) {
            // Loudness-normalised outputs take their own path, NormaliseAudio, instead of
            // DoAudioOut.
            if (ost->Loudness.Valid) {
                NormaliseAudio(*ost, ist, frame, skip);
            } else {
                DoAudioOut(*ost, ist, frame, skip);
            }
        }
    }
}

// Keeps one resampler per output stream for the current input. It is rebuilt only when the frame's
// rate, sample format or channel layout differs from what it was built for.
void TCustomFFmpeg::PrepareResampler(TOutputStream &ost, const AVFrame *frame)
{
    const bool same = ost.Resampler && frame->sample_rate == ost.ResamplerInRate
        && frame->format == ost.ResamplerInFormat
        && ff::av_channel_layout_compare(&frame->ch_layout, &ost.ResamplerInLayout) == 0;
    if (same) {
        return;
    }
    AVCodecContext *encoder = ost.Encoder;
    if (ost.Resampler) {
        // The source changed its layout, rate or format mid-stream: what the old resampler
        // holds goes out first, then a new one takes the new input.
        DrainResampler(ost);
        char layout[64] = "";
        ff::av_channel_layout_describe(&frame->ch_layout, layout, sizeof layout);
        LogFormat(llInfo, "Audio input changed to %s, %d Hz, %s", layout, frame->sample_rate,
            ff::av_get_sample_fmt_name(static_cast<AVSampleFormat>(frame->format)));
        ost.Resampler.reset();
    }
    SwrContext *resampler = nullptr;
    // ResamplableRates is checked before allocating. On any of the three failures, whatever was
    // allocated is freed and an exception is thrown.
    if (!ResamplableRates(frame->sample_rate, encoder->sample_rate)
        || ff::swr_alloc_set_opts2(&resampler, &encoder->ch_layout, encoder->sample_fmt,
               encoder->sample_rate, const_cast<AVChannelLayout *>(&frame->ch_layout),
               static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr)
            < 0
        || ff::swr_init(resampler) < 0) {
        ff::swr_free(&resampler);
        throw FFmpegException(Format("Can not resample %d channels @ %d Hz to %d channels @ "
                                     "%d Hz",
            frame->ch_layout.nb_channels, frame->sample_rate, encoder->ch_layout.nb_channels,
            encoder->sample_rate));
    }
    ost.Resampler.reset(resampler);
    ost.ResamplerInRate = frame->sample_rate;
    ost.ResamplerInFormat = frame->format;
    // The old layout is uninit'd before the copy, so an allocated (custom) layout is released.
    ff::av_channel_layout_uninit(&ost.ResamplerInLayout);
    ff::av_channel_layout_copy(&ost.ResamplerInLayout, &frame->ch_layout);
}

// Grows the reused conversion buffer and never shrinks it. ConvertedCapacity is zeroed before
// allocating, so a throw leaves an empty buffer with capacity 0.
void TCustomFFmpeg::GrowConverted(TOutputStream &ost, int samples)
{
    if (samples <= ost.ConvertedCapacity) {
        return;
    }
    ost.Converted.reset();
    ost.ConvertedCapacity = 0;
    ost.Converted = AllocateSamples(ost.Encoder, samples);
    ost.ConvertedCapacity = samples;
}

void TCustomFFmpeg::DrainResampler(TOutputStream &ost)
{
    if (!ost.Resampler || !ost.GroupOwner->Fifo) {
        return;
    }
    // With no input, swr_get_out_samples gives the samples still buffered. At least 1 is asked
    // for, so the buffer exists.
    GrowConverted(ost, std::max(ff::swr_get_out_samples(ost.Resampler.get(), 0), 1));
    while (true) {
        // A null input flushes the resampler; the loop takes what fits until nothing comes out.
        // The samples go to the FIFO but are not encoded here; the callers encode them.
        const int got = ff::swr_convert(
            ost.Resampler.get(), ost.Converted.get(), ost.ConvertedCapacity, nullptr, 0);
        if (got <= 0) {
            break;
        }
        ff::av_audio_fifo_write(
            ost.GroupOwner->Fifo.get(), reinterpret_cast<void **>(ost.Converted.get()), got);
    }
}

// How many samples "async" inserts (positive) or drops (negative) before this frame of
// `frameSamples` samples (at the output rate), or sets the drift compensation of the resampler.
// Without "async" the output's time stamps are the count of samples written, starting where
// the first sound starts, and only a hole in the source's sound is kept (KeepSoundGap).
int TCustomFFmpeg::AudioSyncCorrection(
    TOutputStream &ost, TInputStream &ist, double syncTime, int frameSamples)
{
    const int outRate = ost.Encoder->sample_rate;
    const int queued = ff::av_audio_fifo_size(ost.GroupOwner->Fifo.get());
    if (Options.AudioSyncMethod == 0) {
        // No "async": the first frame sets SyncOpts, the output sample count, so that it plus the
        // queued samples equals the frame's time. syncTime 0.5 s at 48000 Hz with nothing queued
        // gives 24000; a negative time starts at 0.
        if (!ost.AudioStarted) {
            ost.SyncOpts = std::max<std::int64_t>(0, std::llround(syncTime * outRate)) - queued;
            ost.AudioStarted = true;
            // Gaps are filled with silence only where pictures need the sound kept in step.
            ost.KeepsSoundGaps = OutputHasPictures(*OutputContext(ost.FileIndex));
            return 0;
        }
        return KeepSoundGap(ost, ist, syncTime, frameSamples);
    }
    ost.AudioStarted = true;
    // delta is the number of samples by which the frame's time is ahead (+) or behind (−) what has
    // been written and queued. syncTime 1.0 s at 48000 Hz, SyncOpts 47000 and 500 queued gives
    // 500.
    const double delta = syncTime * outRate - static_cast<double>(ost.SyncOpts) - queued;
    if (std::fabs(delta) <= 50) {
        return 0;
    }
    // The first frame, or a drift past the threshold (seconds × rate), is corrected at once by
    // inserting or dropping samples. IsStart is cleared, so later frames only compensate.
    if (ist.IsStart || std::fabs(delta) > Options.AudioDriftThreshold * outRate) {
        ist.IsStart = false;
        const int samples = static_cast<int>(delta);
        if (Options.Verbose > 2) {
            if (samples < 0) {
                LogFormat(llVerbose, "discarding %d audio samples", -samples);
            } else {
                LogFormat(llVerbose, "adding %d audio samples of silence", samples);
            }
        }
        return samples;
    }
    if (Options.AudioSyncMethod > 1) {
        // With async > 1 a small drift is spread by the resampler: at most AudioSyncMethod samples
        // over outRate output samples.
        const int comp = std::clamp(
            static_cast<int>(delta), -Options.AudioSyncMethod, Options.AudioSyncMethod);
        if (Options.Verbose > 2) {
            LogFormat(llVerbose, "compensating audio timestamp drift:%f compensation:%d in:%d",
                delta, comp, outRate);
        }
        ff::swr_set_compensation(ost.Resampler.get(), comp, outRate);
    }
    return 0;
}

// A hole in the source's sound: where the frame's time lies beyond the samples written by more
// than the tolerance (a source frame, at least kSoundGapToleranceUs). Shorter differences are
// jitter, smoothed by the count of samples. The hole is logged once and filled with silence,
// so that the sound after it stays with its pictures; an output of sound alone closes it.
int TCustomFFmpeg::KeepSoundGap(
    TOutputStream &ost, const TInputStream &ist, double syncTime, int frameSamples)
{
    const int outRate = ost.Encoder->sample_rate;
    const double written
        = static_cast<double>(ost.SyncOpts + ff::av_audio_fifo_size(ost.GroupOwner->Fifo.get()));
    // ClosedGapSamples holds the holes already closed in a sound-only output. Counting them as
    // reached stops one hole from being reported again on every later frame.
    const double reached = written + static_cast<double>(ost.ClosedGapSamples);
    const double gap = syncTime * outRate - reached;
    // The tolerance is at least one frame, else 40 ms: at 48000 Hz with 1024-sample frames,
    // max(1024, 1920) gives 1920 samples.
    const double tolerance
        = std::max<double>(frameSamples, static_cast<double>(kSoundGapToleranceUs) * outRate / 1e6);
    if (gap <= tolerance) {
        return 0;
    }
    LogFormat(llWarning, "Stream #%d:%d: the sound stops for %.3f s at %.3f s; the gap is %s",
        ist.FileIndex, ist.Index, gap / outRate, written / outRate,
        ost.KeepsSoundGaps ? "filled with silence" : "closed (the output has no pictures)");
    if (!ost.KeepsSoundGaps) {
        // Sound-only output: the hole is taken out of the timeline, and the later samples follow
        // on directly.
        ost.ClosedGapSamples += std::llround(gap);
        return 0;
    }
    // The silence to insert is capped at 1e9 samples, so the conversion to int cannot overflow.
    return static_cast<int>(std::lround(std::min(gap, 1e9)));
}

// Silence into the FIFO, a piece at a time, encoded as it goes (a long hole is not held whole).
void TCustomFFmpeg::WriteSilence(TOutputStream &ost, int samples)
{
    AVCodecContext *encoder = ost.Encoder;
    const int channels = encoder->ch_layout.nb_channels;
    // At most 65536 samples are allocated: 150000 samples go as 65536, 65536 and 18928.
    const int piece = std::min(samples, 65536);
    const TSamplePlanesPtr silence = AllocateSamples(encoder, piece);
    ff::av_samples_set_silence(silence.get(), 0, piece, channels, encoder->sample_fmt);
    for (int left = samples; left > 0; left -= piece) {
        ff::av_audio_fifo_write(ost.GroupOwner->Fifo.get(),
            reinterpret_cast<void **>(silence.get()), std::min(left, piece));
        EncodeAudioFifo(ost, false);
    }
}

// Converts one decoded frame, less its first `skip` samples, to the encoder's format, applies the
// sync correction, and queues the result in the group's FIFO. Whole frames are then encoded from
// it. A negative syncTime means the time is taken from SyncIst.
void TCustomFFmpeg::DoAudioOut(
    TOutputStream &ost, TInputStream &ist, const AVFrame *frame, int skip, double syncTime)
{
    AVCodecContext *encoder = ost.Encoder;
    TOutputStream &owner = *ost.GroupOwner;
    if (!owner.Fifo) {
        // The FIFO belongs to the group owner, so a group shares one queue. It starts at one
        // encoder frame, or 1024 samples, and grows as it is written.
        owner.Fifo.reset(ff::av_audio_fifo_alloc(encoder->sample_fmt,
            encoder->ch_layout.nb_channels, std::max(encoder->frame_size, 1024)));
        if (!owner.Fifo) {
            throw FFmpegException("av_fifo_alloc fail");
        }
    }
    PrepareResampler(ost, frame);
    if (syncTime < 0) { // the sound's time, unless the caller knows it better
        // Time of the first kept sample in seconds from the start: Pts 10.02 s, start 10 s and
        // skip 0 give 0.02. SyncIst may be another stream than ist.
        syncTime = static_cast<double>(ost.SyncIst->Pts - Options.StartTime) / 1000000.0
            + static_cast<double>(skip) / frame->sample_rate;
    }
    // The frame's length at the output rate: 1024 samples at 44100 Hz to 48000 Hz gives 1115.
    const int correction = AudioSyncCorrection(ost, ist, syncTime,
        static_cast<int>(ff::av_rescale(
            frame->nb_samples - skip, encoder->sample_rate, std::max(frame->sample_rate, 1))));

    // Convert into the reused buffer, leaving out the samples before the start.
    const auto format = static_cast<AVSampleFormat>(frame->format);
    const bool planar = ff::av_sample_fmt_is_planar(format);
    const int inChannels = frame->ch_layout.nb_channels;
    // Byte offset of the first kept sample: skip 960 in packed S16 stereo gives 960 × 2 × 2 = 3840
    // bytes. Planar planes count one channel each.
    const std::ptrdiff_t offset = static_cast<std::ptrdiff_t>(skip)
        * ff::av_get_bytes_per_sample(format) * (planar ? 1 : inChannels);
    std::vector<const std::uint8_t *> input(static_cast<std::size_t>(planar ? inChannels : 1));
    for (std::size_t p = 0; p < input.size(); ++p) {
        input[p] = frame->extended_data[p] + offset;
    }
    // Sized for the most this input plus what the resampler holds can give.
    GrowConverted(ost, ff::swr_get_out_samples(ost.Resampler.get(), frame->nb_samples - skip));
    const int converted = ff::swr_convert(ost.Resampler.get(), ost.Converted.get(),
        ost.ConvertedCapacity, input.data(), frame->nb_samples - skip);
    if (converted < 0) {
        if (Options.ExitOnError) {
            throw FFmpegException("av_audio_convert() failed");
        }
        Log(llError, "av_audio_convert() failed");
        return;
    }
    // Silence goes in before the converted samples, so this frame's sound lands where its time
    // says.
    if (correction > 0) {
        WriteSilence(ost, correction);
    }
    // A negative correction cuts samples off the front of this frame, at most all it converted.
    const int drop = std::min(correction < 0 ? -correction : 0, converted);
    if (converted > drop) {
        const int channels = encoder->ch_layout.nb_channels;
        const bool outPlanar = ff::av_sample_fmt_is_planar(encoder->sample_fmt);
        const int bytes = ff::av_get_bytes_per_sample(encoder->sample_fmt);
        std::vector<std::uint8_t *> planes(static_cast<std::size_t>(outPlanar ? channels : 1));
        for (std::size_t p = 0; p < planes.size(); ++p) {
            // The output plane pointers move past the dropped samples, as the input pointers moved
            // past `skip`.
            planes[p] = ost.Converted[p]
                + static_cast<std::ptrdiff_t>(drop) * bytes * (outPlanar ? 1 : channels);
        }
        ff::av_audio_fifo_write(
            owner.Fifo.get(), reinterpret_cast<void **>(planes.data()), converted - drop);
    }
    EncodeAudioFifo(ost, false);
}

void TCustomFFmpeg::EncodeAudioFifo(TOutputStream &ost, bool flushing)
{
    TOutputStream &owner = *ost.GroupOwner;
    AVCodecContext *encoder = ost.Encoder;
    if (!owner.Fifo || !ff::avcodec_is_open(encoder)) {
        return;
    }
    // variable: the encoder takes any frame size (or sets none), and is fed up to 4096 samples at
    // a time. shortLast: the last frame may be short instead of padded.
    const bool variable = (encoder->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE)
        || encoder->frame_size <= 1;
    const bool shortLast
        = variable || (encoder->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME);
    const int frameSize = variable ? 4096 : encoder->frame_size;
    if (!owner.AudioFrame) {
        owner.AudioFrame.reset(ff::av_frame_alloc());
    }
    AVFrame *frame = owner.AudioFrame.get();
    while (true) {
        const int queued = ff::av_audio_fifo_size(owner.Fifo.get());
        int take = 0;
        // A full frame always goes. A partial one goes only to a variable-size encoder or when
        // flushing; otherwise the samples wait for more.
        if (queued >= frameSize) {
            take = frameSize;
        } else if (queued > 0 && (variable || flushing)) {
            take = queued;
        } else {
            break;
        }
        // Encoders that need full frames get the partial tail padded with silence: frame_size 1024
        // with 300 queued at the flush gives 1024 samples, 724 of them silent.
        const int samples = (take < frameSize && !shortLast) ? frameSize : take;
        ff::av_frame_unref(frame);
        frame->nb_samples = samples;
        frame->format = encoder->sample_fmt;
        frame->sample_rate = encoder->sample_rate;
        if (ff::av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout) < 0) {
            throw FFmpegException("Out of memory in do_audio_out");
        }
        if (ff::av_frame_get_buffer(frame, 0) < 0) {
            throw FFmpegException("Out of memory in do_audio_out");
        }
        ff::av_audio_fifo_read(
            owner.Fifo.get(), reinterpret_cast<void **>(frame->extended_data), take);
        if (samples > take) {
            ff::av_samples_set_silence(frame->extended_data, take, samples - take,
                encoder->ch_layout.nb_channels, encoder->sample_fmt);
        }
        // Time stamps are the running sample count, so padding silence also moves the clock;
        // NextAudioPts follows it.
        frame->pts = ost.SyncOpts;
        ost.SyncOpts += samples;
        ost.NextAudioPts = ost.SyncOpts;
        if (ff::avcodec_send_frame(encoder, frame) < 0) {
            throw FFmpegException("Audio encoding failed");
        }
        ReceivePackets(ost, false);
    }
}

// A subtitle shown across the start or the end of the output's time (a clip) is cut to it; one
// shown wholly outside it is left out (false).
bool TCustomFFmpeg::KeepWithinRecording(AVSubtitle &subtitle, std::int64_t pts) const
{
    // Times are in µs; AVSubtitle's display times are ms offsets from pts.
    const std::int64_t first = Options.StartTime;
    const std::int64_t last = Options.RecordingTime == kUnlimitedTime
        ? kUnlimitedTime
        : Options.StartTime + Options.RecordingTime;
    const std::int64_t shown = pts + static_cast<std::int64_t>(subtitle.start_display_time) * 1000;
    // An end that is not after the start, or is UINT32_MAX, is treated as no end.
    const bool ends = subtitle.end_display_time > subtitle.start_display_time
        && subtitle.end_display_time != UINT32_MAX;
    const std::int64_t hidden
        = ends ? pts + static_cast<std::int64_t>(subtitle.end_display_time) * 1000 : kUnlimitedTime;
    if (hidden <= first || shown >= last) {
        return false;
    }
    if (shown < first) {
        // pts 9.5 s, start 10 s, shown from +0 ms gives a start_display_time of 500 ms.
        subtitle.start_display_time = static_cast<std::uint32_t>((first - pts) / 1000);
    }
    if (ends && hidden > last) {
        subtitle.end_display_time = static_cast<std::uint32_t>((last - pts) / 1000);
    }
    return true;
}

void TCustomFFmpeg::DoSubtitleOut(TOutputStream &ost, AVSubtitle &subtitle, std::int64_t pts)
{
    if (pts == AV_NOPTS_VALUE) {
        if (Options.ExitOnError) {
            throw FFmpegException("Subtitle packets must have a pts");
        }
        Log(llError, "Subtitle packets must have a pts");
        return;
    }
    if (!KeepWithinRecording(subtitle, pts)) {
        return;
    }
    if (subtitleOut_.empty()) {
        // One 1 MiB encode buffer shared by all subtitle outputs, allocated on first use.
        subtitleOut_.resize(1048576);
    }
    AVCodecContext *encoder = ost.Encoder;
    // DVB subtitles go out as two packets: one at the start of display and one at its end.
    const int passes = encoder->codec_id == AV_CODEC_ID_DVB_SUBTITLE ? 2 : 1;
    const std::uint32_t start = subtitle.start_display_time;
    for (int i = 0; i < passes; ++i) {
        // The display start is folded into pts, and end becomes a length. pts 10 s, start 500 ms,
        // end 2500 ms gives subtitle.pts 10.5 s and end 2000 ms. The second pass keeps these,
        // because start is already 0.
        subtitle.pts = pts + static_cast<std::int64_t>(start) * 1000;
        subtitle.end_display_time -= subtitle.start_display_time;
        subtitle.start_display_time = 0;
        const int size = ff::avcodec_encode_subtitle(
            encoder, subtitleOut_.data(), static_cast<int>(subtitleOut_.size()), &subtitle);
        if (size < 0) {
            throw FFmpegException("Subtitle encoding failed");
        }
        AVPacket *packet = ff::av_packet_alloc();
        // The packet is owned from allocation, so a throw below frees it.
        TPacketPtr owned(packet);
        if (ff::av_new_packet(packet, size) < 0) {
            throw FFmpegException("Subtitle encoding failed");
        }
        std::copy_n(subtitleOut_.data(), size, packet->data);
        packet->stream_index = ost.Index;
        packet->pts = ff::av_rescale_q(subtitle.pts, AV_TIME_BASE_Q, ost.Stream->time_base);
        if (passes == 2) {
            // The second DVB packet is moved on by the display length, end_display_time in ms.
            const std::int64_t shown = i == 0 ? 0 : subtitle.end_display_time;
            packet->pts += ff::av_rescale_q(shown * 1000, AV_TIME_BASE_Q, ost.Stream->time_base);
        } else {
            packet->duration
                = ff::av_rescale_q(static_cast<std::int64_t>(subtitle.end_display_time) * 1000,
                    AV_TIME_BASE_Q, ost.Stream->time_base);
        }
        packet->dts = packet->pts;
        WriteSubtitlePacket(ost, std::move(owned));
    }
}

void TCustomFFmpeg::WriteSubtitlePacket(TOutputStream &ost, TPacketPtr packet)
{
    const auto slot = static_cast<std::size_t>(ost.FileIndex);
    // Without holding for this output file, a subtitle is written at once. Otherwise it waits in
    // HeldSubtitles until the file's pictures and sound reach its start.
    if (!run_ || slot >= run_->HoldsSubtitles.size() || !run_->HoldsSubtitles[slot]) {
        WritePacket(ost, packet.get());
        return;
    }
    ost.HeldSubtitles.push_back(std::move(packet));
    // Releases at once what the media already covers, which may include this packet.
    ReleaseSubtitles(ost.FileIndex, false);
}

// The held subtitles of an output slot that start where its pictures and sound have been
// written; at the end (`final`) the rest, cut to the end of the pictures and sound, and those
// starting after it left out: a file lasts as long as what it shows.
void TCustomFFmpeg::ReleaseSubtitles(int slot, bool final)
{
    // MediaEndUs is the furthest end (dts + duration, µs) of a picture or sound packet muxed to
    // this slot, kept by MuxPacket.
    const std::int64_t endUs = run_->MediaEndUs[static_cast<std::size_t>(slot)];
    for (auto &ost : run_->Ost) {
        if (ost->FileIndex != slot || ost->HeldSubtitles.empty()) {
            continue;
        }
        const AVRational base = ost->Stream->time_base;
        std::size_t released = 0;
        // Held packets are in arrival order. The first one starting past the media end stops the
        // release, so the ones after it wait too.
        for (; released < ost->HeldSubtitles.size(); ++released) {
            AVPacket *packet = ost->HeldSubtitles[released].get();
            const std::int64_t startUs = ff::av_rescale_q(packet->pts, base, AV_TIME_BASE_Q);
            if (!final && (endUs == kNoTimestamp || startUs > endUs)) {
                break;
            }
            // At the end, a packet starting at or after the media end (or with no media at all) is
            // dropped. released still counts it, so it is erased.
            if (final && (endUs == kNoTimestamp || startUs >= endUs)) {
                continue;
            }
            const std::int64_t end = ff::av_rescale_q(endUs, AV_TIME_BASE_Q, base);
            // Media end 60 s, packet at 59 s lasting 3 s: its duration is cut to 1 s, in the
            // stream's time base.
            if (final && packet->duration > 0 && packet->pts + packet->duration > end) {
                packet->duration = end - packet->pts;
            }
            WritePacket(*ost, packet);
        }
        ost->HeldSubtitles.erase(ost->HeldSubtitles.begin(),
            ost->HeldSubtitles.begin() + static_cast<std::ptrdiff_t>(released));
    }
}

void TCustomFFmpeg::CopyPacket(TOutputStream &ost, TInputStream &ist, const AVPacket &packet)
{
    // Until the first packet is copied, non-key packets are skipped unless asked for, so the copy
    // starts at a key frame.
    if (!(ost.FrameNumber > 0 || (packet.flags & AV_PKT_FLAG_KEY)
            || Options.CopyInitialNonKeyframes)) {
        return;
    }
    const AVMediaType type = ist.Stream->codecpar->codec_type;
    if (type == AVMEDIA_TYPE_AUDIO) {
        stats_.AudioSize += packet.size;
    } else if (type == AVMEDIA_TYPE_VIDEO) {
        stats_.VideoSize += packet.size;
        // For copied video, SyncOpts counts the copied pictures.
        ++ost.SyncOpts;
    }
    if (!ost.Packet) {
        ost.Packet.reset(ff::av_packet_alloc());
    }
    AVPacket *out = ost.Packet.get();
    // av_packet_ref shares the input's data; out is unreferenced after the write.
    if (!out || ff::av_packet_ref(out, &packet) < 0) {
        throw FFmpegException("av_mallocz fail");
    }
    const AVRational inBase = ist.Stream->time_base;
    const AVRational outBase = ost.Stream->time_base;
    const std::int64_t start = ff::av_rescale_q(Options.StartTime, AV_TIME_BASE_Q, outBase);
    out->stream_index = ost.Index;
    // Times are rescaled to the output base and shifted by the start. Input base 1/90000, pts
    // 900000, start 10 s and output base 1/1000 give 10000 − 10000 = 0.
    out->pts = packet.pts != AV_NOPTS_VALUE ? ff::av_rescale_q(packet.pts, inBase, outBase) - start
                                            : AV_NOPTS_VALUE;
    // Without a dts, the stream clock stands in.
    out->dts = (packet.dts != AV_NOPTS_VALUE ? ff::av_rescale_q(packet.dts, inBase, outBase)
                                             : ff::av_rescale_q(ist.Pts, AV_TIME_BASE_Q, outBase))
        - start;
    out->duration = ff::av_rescale_q(packet.duration, inBase, outBase);
    WritePacket(ost, out);
    ff::av_packet_unref(out);
    ++ost.FrameNumber;
}

void TCustomFFmpeg::FlushOutput(TRun &run, TOutputStream &ost)
{
    (void)run;
    // Video with a filter graph: a null frame ends each buffer source, then the pictures the graph
    // still holds are encoded before RepeatLastPicture.
    if (ost.Encoder->codec_type == AVMEDIA_TYPE_VIDEO && ost.Graph) {
        TInputStream &ist = *run.Ist[static_cast<std::size_t>(ost.SourceIndex)];
        // EOF means the source was already closed, which is accepted.
        if (const int result = ff::av_buffersrc_add_frame(ost.BufferSource, nullptr);
            result < 0 && result != AVERROR_EOF) {
            throw FFmpegException(FormatAvError("Error while filtering the picture", result));
        }
        if (ost.SubtitleSource) {
            if (const int result = ff::av_buffersrc_add_frame(ost.SubtitleSource, nullptr);
                result < 0 && result != AVERROR_EOF) {
                throw FFmpegException(FormatAvError("Error while filtering the subtitles", result));
            }
        }
        EncodeFilteredPictures(ost, ist);
        RepeatLastPicture(ost, ist);
    } else if (ost.Encoder->codec_type == AVMEDIA_TYPE_AUDIO) {
        if (ost.LoudnessGraph) { // what loudnorm still holds goes out first
            ost.LoudnessGraph->Push(nullptr);
            DrainNormalised(ost, *run.Ist[static_cast<std::size_t>(ost.SourceIndex)]);
        }
        // No resampler or FIFO means nothing was ever converted, so there is nothing to drain.
        if (!ost.Resampler || !ost.GroupOwner->Fifo) {
            return;
        }
        DrainResampler(ost);
        // Not flushing: only whole frames go out here. The tail waits for the encoder flush in
        // FlushStreamOutputs.
        EncodeAudioFifo(ost, false);
    }
}

void TCustomFFmpeg::ReceivePackets(TOutputStream &ost, bool video)
{
    AVCodecContext *encoder = ost.Encoder;
    if (!ost.Packet) {
        ost.Packet.reset(ff::av_packet_alloc());
    }
    AVPacket *packet = ost.Packet.get();
    while (true) {
        // Reads until the encoder needs input (EAGAIN) or is drained (EOF); any other error
        // throws.
        const int result = ff::avcodec_receive_packet(encoder, packet);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) {
            return;
        }
        if (result < 0) {
            throw FFmpegException(video ? "Video encoding failed" : "Audio encoding failed");
        }
        if (video) {
            stats_.VideoSize += packet->size;
            // Only key or not is known here, so the picture type shown is 'I' or 'P'.
            ost.PictType = (packet->flags & AV_PKT_FLAG_KEY) ? 'I' : 'P';
            std::size_t sideSize = 0;
            if (const std::uint8_t *stats
                = ff::av_packet_get_side_data(packet, AV_PKT_DATA_QUALITY_STATS, &sideSize);
                stats && sideSize >= 4) {
                // The quality stats side data starts with a little-endian 32-bit quality value,
                // read byte by byte.
                ost.GroupOwner->Quality = static_cast<int>(
                    stats[0] | (stats[1] << 8) | (stats[2] << 16) | (stats[3] << 24));
                ost.Quality = ost.GroupOwner->Quality;
            }
            // The encoder's pass statistics are appended to the group's log file.
            if (ost.GroupOwner->LogFile && encoder->stats_out) {
                std::fputs(encoder->stats_out, ost.GroupOwner->LogFile.get());
            }
        } else {
            stats_.AudioSize += packet->size;
        }
        if (video) {
            // Done before rescaling, because PictureDurations and the frame rate are in the
            // encoder time base.
            SetPictureDuration(ost, packet);
        }
        packet->stream_index = ost.Index;
        ff::av_packet_rescale_ts(packet, encoder->time_base, ost.Stream->time_base);
        WritePacket(ost, packet);
        ff::av_packet_unref(packet);
    }
}

// The muxer's edit lists and indexes count the last picture's length: a picture whose duration
// was noted when it went to the encoder keeps it, others last one frame (encoder time base).
void TCustomFFmpeg::SetPictureDuration(TOutputStream &ost, AVPacket *packet)
{
    auto &durations = ost.PictureDurations;
    // Durations are keyed by pts in the encoder time base; a match is used once and removed.
    if (const auto known = durations.find(packet->pts); known != durations.end()) {
        packet->duration = known->second;
        durations.erase(known);
    }
    if (packet->dts != AV_NOPTS_VALUE) {
        // No later packet shows a picture before this one is decoded.
        durations.erase(durations.begin(), durations.lower_bound(packet->dts));
    }
    const AVCodecContext *encoder = ost.Encoder;
    if (packet->duration <= 0) {
        // One frame: framerate 30000/1001 with time base 1/30000 gives 1001, and never less than
        // 1.
        packet->duration = encoder->framerate.num > 0
            ? std::max<std::int64_t>(
                1, ff::av_rescale_q(1, av_inv_q(encoder->framerate), encoder->time_base))
            : 1;
    }
}

// Muxers refuse a dts that does not increase (most of them) or that goes back (the others):
// such a packet gets the smallest dts the muxer takes, and the correction is logged once.
void TCustomFFmpeg::KeepDtsIncreasing(
    TOutputStream &ost, const AVFormatContext *output, AVPacket *packet)
{
    if (packet->dts == AV_NOPTS_VALUE || (output->oformat->flags & AVFMT_NOTIMESTAMPS)) {
        return;
    }
    // INT64_MIN marks that no packet has been written yet.
    if (ost.LastDts != INT64_MIN) {
        const bool strict = !(output->oformat->flags & AVFMT_TS_NONSTRICT);
        // least is one past the last dts for strict muxers, or equal to it for AVFMT_TS_NONSTRICT
        // ones. Last 100 and current 98 under a strict muxer give 101.
        const std::int64_t least = ost.LastDts + (strict ? 1 : 0);
        if (packet->dts < least) {
            if (!ost.DtsCorrected) {
                ost.DtsCorrected = true;
                LogFormat(llWarning,
                    "Non-monotonous DTS in output stream %d:%d; previous: %lld, current: %lld; "
                    "changing to %lld. The source's time stamps were corrected.",
                    ost.FileIndex, ost.Index, static_cast<long long>(ost.LastDts),
                    static_cast<long long>(packet->dts), static_cast<long long>(least));
            }
            // pts is raised too, so it never lies below dts.
            if (packet->pts != AV_NOPTS_VALUE && packet->pts < least) {
                packet->pts = least;
            }
            packet->dts = least;
        }
    }
    ost.LastDts = packet->dts;
}

void TCustomFFmpeg::WritePacket(TOutputStream &ost, AVPacket *packet)
{
    // The filters live on the group owner; with none, the packet goes straight to the muxer.
    if (ost.GroupOwner->Filters.empty()) {
        MuxPacket(ost, packet);
        return;
    }
    RunBitstreamChain(ost, packet);
}

void TCustomFFmpeg::MuxPacket(TOutputStream &ost, AVPacket *ready)
{
    AVFormatContext *output = OutputContext(ost.FileIndex);
    // Corrected before the end is computed and before the write, so WrittenTime and MediaEndUs use
    // the dts the muxer gets.
    KeepDtsIncreasing(ost, output, ready);
    if (ready->dts != AV_NOPTS_VALUE) {
        // WrittenTime is in seconds up to this packet's end: dts 90000 plus duration 3000 at
        // 1/90000 gives 1.0333.
        ost.WrittenTime = static_cast<double>(ready->dts + ready->duration)
            * ost.Stream->time_base.num / ost.Stream->time_base.den;
    }
    const AVMediaType type = ost.Stream->codecpar->codec_type;
    const bool media = (type == AVMEDIA_TYPE_AUDIO || type == AVMEDIA_TYPE_VIDEO)
        && !(ost.Stream->disposition & AV_DISPOSITION_ATTACHED_PIC);
    // Measured before the write, because av_interleaved_write_frame takes the packet's reference
    // and resets it.
    const std::int64_t endUs = media && ready->dts != AV_NOPTS_VALUE
        ? ff::av_rescale_q(ready->dts + ready->duration, ost.Stream->time_base, AV_TIME_BASE_Q)
        : kNoTimestamp;
    if (const int result = ff::av_interleaved_write_frame(output, ready); result < 0) {
        throw FFmpegException(FormatAvError("av_interleaved_write_frame()", result));
    }
    const auto slot = static_cast<std::size_t>(ost.FileIndex);
    if (endUs != kNoTimestamp && run_ && slot < run_->HoldsSubtitles.size()
        && run_->HoldsSubtitles[slot]) {
        // The slot's streams report their ends in any order, so the end only grows.
        run_->MediaEndUs[slot] = std::max(run_->MediaEndUs[slot], endUs);
        ReleaseSubtitles(ost.FileIndex, false);
    }
}

// A packet through the stream's bitstream filters, each filter's output feeding the next;
// no packet (the end of the stream) drains every filter in turn.
void TCustomFFmpeg::RunBitstreamChain(TOutputStream &ost, AVPacket *packet)
{
    const std::vector<TBsfPtr> &filters = ost.GroupOwner->Filters;
    std::vector<TPacketPtr> pending;
    if (packet) {
        // The caller's packet is moved into an owned one, which leaves the caller's packet empty.
        pending.emplace_back(ff::av_packet_alloc());
        ff::av_packet_move_ref(pending.back().get(), packet);
    }
    for (const TBsfPtr &owned : filters) {
        AVBSFContext *filter = owned.get();
        std::vector<TPacketPtr> produced;
        auto feed = [&](AVPacket *in) {
            // Sending null marks the filter's end. Each send is followed by receiving everything
            // the filter has ready.
            int result = ff::av_bsf_send_packet(filter, in);
            while (result >= 0) {
                TPacketPtr out(ff::av_packet_alloc());
                result = ff::av_bsf_receive_packet(filter, out.get());
                if (result >= 0) {
                    produced.push_back(std::move(out));
                }
            }
            // EAGAIN means more input is wanted and EOF that the filter is drained. Other errors
            // throw or are logged, per ExitOnError, and the chain goes on with what was produced.
            if (result != AVERROR(EAGAIN) && result != AVERROR_EOF) {
                const std::string text
                    = Format("%s failed for stream %d, codec %s", filter->filter->name, ost.Index,
                          ost.Setup->StreamCopy ? "copy" : ost.Encoder->codec->name)
                    + ": " + AvErrorText(result);
                if (Options.ExitOnError) {
                    throw FFmpegException(text);
                }
                Log(llError, text);
            }
        };
        for (TPacketPtr &in : pending) {
            feed(in.get());
        }
        // At the end, the null follows the packets from the previous filter, so they are filtered
        // before this filter drains.
        if (!packet) {
            feed(nullptr);
        }
        // This filter's output becomes the next filter's input.
        pending = std::move(produced);
    }
    for (TPacketPtr &ready : pending) {
        ready->stream_index = ost.Index;
        MuxPacket(ost, ready.get());
    }
}

void TCustomFFmpeg::FlushBitstreamFilters(TRun &run)
{
    for (auto &ost : run.Ost) {
        // Each EncoderOwner stream with a filter chain gets a null packet, which drains every
        // filter in turn and muxes what comes out.
        if (ost->EncoderOwner && !ost->Filters.empty()) {
            RunBitstreamChain(*ost, nullptr);
        }
    }
}

} // namespace vm
