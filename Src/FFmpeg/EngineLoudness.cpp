// The engine's loudness normalisation: the measuring pass at the start of a run, and the
// decoded sound of each normalised stream through its loudnorm graph.
#include "FFmpeg/TCustomFFmpeg.h"
#include "FFmpeg/TranscodeRun.h"
#include "FFmpegErrors.h"
#include "TextFormat.h"

#include <algorithm>
#include <map>

namespace vm {

namespace {

// The output's channel layout as the filters name it.
std::string LayoutText(const AVCodecContext *encoder)
{
    // A layout of unspecified order becomes the default layout for its channel count, with at
    // least one channel.
    AVChannelLayout layout {};
    if (encoder->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        ff::av_channel_layout_default(&layout, std::max(1, encoder->ch_layout.nb_channels));
    } else {
        ff::av_channel_layout_copy(&layout, &encoder->ch_layout);
    }
    char text[96] = "";
    ff::av_channel_layout_describe(&layout, text, sizeof text);
    ff::av_channel_layout_uninit(&layout);
    return text;
}

} // namespace

void TCustomFFmpeg::MeasureLoudness(TRun &run)
{
    if (Options.LoudnessTarget == 0) {
        return;
    }
    // Keyed by input stream, so two outputs fed by the same source share a single measuring pass.
    std::map<int, TLoudness> measured; // by input stream
    std::int64_t lastReport = 0;
    for (auto &ost : run.Ost) {
        if (!ost->EncodingNeeded || ost->Encoder->codec_type != AVMEDIA_TYPE_AUDIO) {
            continue;
        }
        if (!measured.count(ost->SourceIndex)) {
            const TInputStream &ist = *run.Ist[static_cast<std::size_t>(ost->SourceIndex)];
            const AVFormatContext *input = InputContext(ist.FileIndex);
            // Where the run reads: the input's own start plus the output's.
            const std::int64_t from
                = -job_.InputTsOffsets[static_cast<std::size_t>(ist.FileIndex)] + Options.StartTime;
            const std::int64_t length
                = Options.RecordingTime != kUnlimitedTime ? Options.RecordingTime : 0;
            state_.MeasuringLoudness = true;
            const TLoudness loudness
                = vm::MeasureLoudness(input->url, input->iformat, ist.Stream->index, from, length,
                    LayoutText(ost->Encoder), [this, &lastReport](std::int64_t at) {
                        // Reports progress and returns false once a stop has been requested.
                        return PassStep(at, stats_.TotalDuration, lastReport);
                    });
            state_.MeasuringLoudness = false;
            if (state_.StopRequested) {
                // On a stop the later streams stay unmeasured.
                return;
            }
            if (loudness.Valid) {
                LogFormat(llInfo,
                    "Loudness of stream #%d.%d: %.1f LUFS, range %.1f LU, true peak %.1f dBTP; "
                    "normalised to %d LUFS",
                    ist.FileIndex, ist.Stream->index, loudness.Integrated, loudness.Range,
                    loudness.TruePeak, Options.LoudnessTarget);
            } else {
                AddRunWarning(Format("Stream #%d.%d could not be measured (silent or too short): "
                                     "its loudness is left as it is",
                    ist.FileIndex, ist.Stream->index));
            }
            // An invalid result is stored too, so the stream is not measured again and its outputs
            // get that invalid value.
            measured[ost->SourceIndex] = loudness;
        }
        ost->Loudness = measured[ost->SourceIndex];
    }
}

bool TCustomFFmpeg::PassStep(
    std::int64_t positionUs, std::int64_t totalUs, std::int64_t &lastReport)
{
    gate_.Pass();
    if (state_.StopRequested) {
        return false;
    }
    const std::int64_t now = NowUs();
    // Reports no more often than ProgressIntervalUs; every count is 0 and only the position and
    // total are given.
    if (ProgressCallback && now - lastReport >= ProgressIntervalUs) {
        lastReport = now;
        ProgressCallback(*this, 0, 0, 0, 0, 0, 0, positionUs, totalUs);
    }
    return true;
}

namespace {

// A lossy encoder's reconstruction overshoots the peaks it was given by up to about a decibel:
// its sound is normalised with that much headroom, so the encoded result keeps the limit.
double TruePeakTarget(AVCodecID encoder)
{
    constexpr double kLossyHeadroom = 1.0;
    const AVCodecDescriptor *descriptor = ff::avcodec_descriptor_get(encoder);
    const bool lossless = descriptor && (descriptor->props & AV_CODEC_PROP_LOSSLESS)
        && !(descriptor->props & AV_CODEC_PROP_LOSSY);
    // A lossless codec gets the full limit; any other, including one with an unknown descriptor,
    // gets the limit less 1 dB.
    return lossless ? kTruePeakLimit : kTruePeakLimit - kLossyHeadroom;
}

} // namespace

void TCustomFFmpeg::NormaliseAudio(
    TOutputStream &ost, TInputStream &ist, const AVFrame *frame, int skip)
{
    // Built from the first frame's sample format and rate.
    if (!ost.LoudnessGraph) {
        const char *format = ff::av_get_sample_fmt_name(static_cast<AVSampleFormat>(frame->format));
        ost.LoudnessGraph = std::make_unique<TAudioGraph>(
            LoudnormFilters(Options.LoudnessTarget, TruePeakTarget(ost.Encoder->codec_id),
                ost.Loudness, format ? format : "", frame->sample_rate, LayoutText(ost.Encoder)));
        ost.Normalised.reset(ff::av_frame_alloc());
        // Seconds from the output's start to the first kept sample: Pts 2 000 000, StartTime 1 000
        // 000 and skip 4410 at 44 100 Hz give 1.0 + 0.1 = 1.1 s.
        ost.LoudnessStart = static_cast<double>(ost.SyncIst->Pts - Options.StartTime) / 1000000.0
            + static_cast<double>(skip) / frame->sample_rate;
    }
    // The samples before the start are left out as DoAudioOut leaves them out.
    TFramePtr part;
    if (skip > 0) {
        part.reset(ff::av_frame_alloc());
        if (!part || ff::av_frame_ref(part.get(), frame) < 0) {
            throw FFmpegException("Out of memory in loudness normalisation");
        }
        const auto sampleFormat = static_cast<AVSampleFormat>(frame->format);
        const bool planar = ff::av_sample_fmt_is_planar(sampleFormat);
        const int channels = frame->ch_layout.nb_channels;
        // Planar formats advance each plane by skip samples; packed ones advance their one plane
        // by skip samples of every channel: skip 100 of packed 16-bit stereo is 400 bytes.
        const int offset
            = skip * ff::av_get_bytes_per_sample(sampleFormat) * (planar ? 1 : channels);
        for (int p = 0; p < (planar ? channels : 1); ++p) {
            // The new frame references the same buffers, so only its pointers move and the
            // caller's frame is left as it was.
            part->extended_data[p] += offset;
        }
        part->nb_samples -= skip;
        frame = part.get();
    }
    ost.LoudnessGraph->Push(frame);
    DrainNormalised(ost, ist);
}

void TCustomFFmpeg::DrainNormalised(TOutputStream &ost, TInputStream &ist)
{
    AVFrame *out = ost.Normalised.get();
    // One frame is reused for each output and unreferenced after use, until the graph has nothing
    // ready.
    while (out && ost.LoudnessGraph->Pull(out)) {
        // The filters delay the sound: its time comes from its own position.
        const AVRational base = ost.LoudnessGraph->OutputTimeBase();
        const double at = ost.LoudnessStart
            + (out->pts == AV_NOPTS_VALUE ? 0.0
                                          : static_cast<double>(out->pts) * base.num / base.den);
        // A skip of 0, because the samples before the start were already cut before the graph.
        DoAudioOut(ost, ist, out, 0, at);
        ff::av_frame_unref(out);
    }
}

} // namespace vm
