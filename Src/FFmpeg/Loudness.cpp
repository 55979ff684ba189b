/*
 * Measures the loudness of one audio stream and builds the loudnorm filter chain that uses the
 * measured values. MeasureLoudness opens the file and seeks to the start of the part to measure.
 * TLoudnessReader then decodes the chosen stream's frames that fall inside [from, end) and pushes
 * them through a TAudioGraph running aformat and ebur128. The metadata of each filtered frame
 * overwrites the running TLoudness, so the last reading is the result. TAudioGraph builds its
 * graph from the first frame it is given, converts later frames whose rate, format or layout
 * differ, and numbers time stamps by the count of samples pushed. LoudnormFilters turns a
 * TLoudness into the filter string for the converting pass.
 */
#include "FFmpeg/Loudness.h"

#include "FFmpegErrors.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace vm {

namespace {

// The source description abuffer takes for frames like `frame`.
std::string SourceArguments(const AVFrame *frame)
{
    // A null name, from a format the library does not know, becomes an empty sample_fmt and lets
    // graph creation fail.
    const char *format = ff::av_get_sample_fmt_name(static_cast<AVSampleFormat>(frame->format));
    char layout[96] = "";
    ff::av_channel_layout_describe(&frame->ch_layout, layout, sizeof layout);
    char arguments[256];
    // The time base is 1/sample_rate, so a pts counts samples. This matches Push, which stamps
    // each frame with the running sample count.
    std::snprintf(arguments, sizeof arguments,
        "time_base=1/%d:sample_rate=%d:sample_fmt=%s:channel_layout=%s", frame->sample_rate,
        frame->sample_rate, format ? format : "", layout);
    return arguments;
}

// Reads a number from a frame's metadata. A missing key gives `fallback`, and a value strtod
// cannot parse gives 0.
double MetadataValue(const AVFrame *frame, const char *key, double fallback)
{
    const AVDictionaryEntry *entry = ff::av_dict_get(frame->metadata, key, nullptr, 0);
    return entry ? std::strtod(entry->value, nullptr) : fallback;
}

// What the ebur128 filter has measured so far, as it writes into the frames it passes on
// (every 100 ms).
void ReadMeasurement(const AVFrame *frame, TLoudness &loudness)
{
    const double integrated = MetadataValue(frame, "lavfi.r128.I", std::nan(""));
    // Frames written before ebur128 has an integrated value are skipped, so the last good reading
    // stays in place.
    if (std::isnan(integrated)) {
        return;
    }
    loudness.Integrated = integrated;
    // LRA and true_peak default to 0 when absent, so a reading with only an integrated value still
    // updates Range.
    loudness.Range = MetadataValue(frame, "lavfi.r128.LRA", 0);
    // Linear, written with three decimals: half a step up keeps the peak on the safe side.
    const double peak = MetadataValue(frame, "lavfi.r128.true_peak", 0) + 0.0005;
    // Example: true_peak "0.891" becomes 0.8915, and 20·log10 of that is about -1.0 dBTP.
    loudness.TruePeak = 20 * std::log10(peak);
    // An integrated value at or below -70 LUFS counts as silence, so Valid stays false.
    loudness.Valid = integrated > -70;
}

// A decoder for one stream of an opened file.
TCodecContextPtr OpenStreamDecoder(AVFormatContext *input, int streamIndex)
{
    // The index is checked before `streams[streamIndex]` is read. A negative or too-large index
    // throws instead of reading out of range.
    if (streamIndex < 0 || streamIndex >= static_cast<int>(input->nb_streams)) {
        throw FFmpegException("Loudness: no such stream");
    }
    const AVStream *stream = input->streams[streamIndex];
    const AVCodec *codec = ff::avcodec_find_decoder(stream->codecpar->codec_id);
    TCodecContextPtr decoder(codec ? ff::avcodec_alloc_context3(codec) : nullptr);
    if (!decoder || ff::avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0
        || ff::avcodec_open2(decoder.get(), codec, nullptr) < 0) {
        throw FFmpegException("Loudness: the sound cannot be decoded");
    }
    // pkt_timebase lets the decoder fill best_effort_timestamp in the stream's time base, which
    // ReceiveFrames then rescales.
    decoder->pkt_timebase = stream->time_base;
    return decoder;
}

// The measuring pass's reading loop: packets of the stream from `from` to `end` (absolute
// stream times in microseconds), decoded and pushed through the meter.
class TLoudnessReader
{
public:
    TLoudnessReader(AVFormatContext *input, int streamIndex, std::int64_t from, std::int64_t end,
        const std::string &layout)
        : input_(input),
          streamIndex_(streamIndex),
          from_(from),
          end_(end),
          decoder_(OpenStreamDecoder(input, streamIndex)),
          meter_("aformat=channel_layouts=" + layout + ",ebur128=peak=true:metadata=1"),
          packet_(ff::av_packet_alloc()),
          frame_(ff::av_frame_alloc()),
          filtered_(ff::av_frame_alloc())
    {
        if (!packet_ || !frame_ || !filtered_) {
            throw FFmpegException("Loudness: out of memory");
        }
    }

    // Returns false only when `step` asks to stop, and leaves the result unused in that case.
    // Otherwise it reads to the first packet of the stream at or after `end` (or to the end of the
    // file), then flushes the decoder and the meter so the final reading covers every pushed
    // frame.
    bool Run(const TMeasureStep &step)
    {
        while (ff::av_read_frame(input_, packet_.get()) >= 0) {
            // Packets of other streams are only released. They neither reach `step` nor count
            // toward the end.
            const bool ours = packet_->stream_index == streamIndex_;
            const std::int64_t time = ours ? StreamTime(packet_->pts) : AV_NOPTS_VALUE;
            // The cut uses packet times. Frames decoded from earlier packets that run past `end`
            // are still filtered out by ReceiveFrames.
            if (ours && time != AV_NOPTS_VALUE && time >= end_) {
                ff::av_packet_unref(packet_.get());
                break;
            }
            if (ours) {
                // The position is relative to `from` and never negative. Example: from =
                // 10,000,000 and a packet at 12,500,000 give 2,500,000. A packet without pts
                // reports 0.
                if (!step(time == AV_NOPTS_VALUE ? 0 : std::max<std::int64_t>(0, time - from_))) {
                    ff::av_packet_unref(packet_.get());
                    return false;
                }
                ff::avcodec_send_packet(decoder_.get(), packet_.get()); // a bad packet is skipped
                ReceiveFrames();
            }
            ff::av_packet_unref(packet_.get());
        }
        // A null packet puts the decoder into draining mode, so ReceiveFrames gets the frames it
        // still holds.
        ff::avcodec_send_packet(decoder_.get(), nullptr);
        ReceiveFrames();
        // The meter is only flushed when some frame ever built its graph. With no frames,
        // loudness_ keeps its defaults and Valid is false.
        if (meter_.Built()) {
            meter_.Push(nullptr);
            DrainMeter();
        }
        return true;
    }

    const TLoudness &Result() const { return loudness_; }

private:
    // Rescales a pts from the stream's time base to AV_TIME_BASE microseconds, keeping
    // AV_NOPTS_VALUE as it is.
    std::int64_t StreamTime(std::int64_t pts) const
    {
        return pts == AV_NOPTS_VALUE
            ? AV_NOPTS_VALUE
            : ff::av_rescale_q(pts, input_->streams[streamIndex_]->time_base, AV_TIME_BASE_Q);
    }

    void ReceiveFrames()
    {
        while (ff::avcodec_receive_frame(decoder_.get(), frame_.get()) >= 0) {
            const std::int64_t time = StreamTime(frame_->best_effort_timestamp);
            // Frames without a time stamp are kept. Timed frames are kept only inside [from, end),
            // which trims the packets decoded after the seek that land before `from`.
            const bool inside = time == AV_NOPTS_VALUE || (time >= from_ && time < end_);
            // Frames with no sample rate are dropped before they can reach TAudioGraph::Build.
            if (inside && frame_->sample_rate > 0) {
                meter_.Push(frame_.get());
                // The meter is drained after every push so filtered frames do not pile up in the
                // sink.
                DrainMeter();
            }
            ff::av_frame_unref(frame_.get());
        }
    }

    void DrainMeter()
    {
        // Each pulled frame is read and released. ReadMeasurement overwrites loudness_, so the
        // newest figures win.
        while (meter_.Pull(filtered_.get())) {
            ReadMeasurement(filtered_.get(), loudness_);
            ff::av_frame_unref(filtered_.get());
        }
    }

    AVFormatContext *input_;
    int streamIndex_;
    // Absolute stream times in microseconds. `end_` is INT64_MAX when the measured part runs to
    // the end of the file.
    std::int64_t from_, end_;
    TCodecContextPtr decoder_;
    TAudioGraph meter_;
    TPacketPtr packet_;
    TFramePtr frame_, filtered_;
    TLoudness loudness_;
};

} // namespace

// Creates abuffer "in" and abuffersink "out", parses filters_ between them, and configures the
// graph. On any failure graph_ is reset, so Built() stays false and the next Push tries again.
void TAudioGraph::Build(const AVFrame *frame)
{
    graph_.reset(ff::avfilter_graph_alloc());
    if (!graph_) {
        throw FFmpegException("Loudness: out of memory");
    }
    // One thread: the graph runs on the conversion's worker, beside its codecs.
    graph_->nb_threads = 1;
    if (ff::avfilter_graph_create_filter(&source_, ff::avfilter_get_by_name("abuffer"), "in",
            SourceArguments(frame).c_str(), nullptr, graph_.get())
            < 0
        || ff::avfilter_graph_create_filter(&sink_, ff::avfilter_get_by_name("abuffersink"), "out",
               nullptr, nullptr, graph_.get())
            < 0) {
        throw FFmpegException("Loudness: the sound filters cannot be made");
    }
    AVFilterInOut *outputs = ff::avfilter_inout_alloc();
    AVFilterInOut *inputs = ff::avfilter_inout_alloc();
    int result = AVERROR(ENOMEM);
    if (outputs && inputs) {
        // The parser's "outputs" name the open pad the chain starts from (the source), and its
        // "inputs" name the pad it ends in (the sink).
        outputs->name = ff::av_strdup("in");
        outputs->filter_ctx = source_;
        inputs->name = ff::av_strdup("out");
        inputs->filter_ctx = sink_;
        result = ff::avfilter_graph_parse_ptr(
            graph_.get(), filters_.c_str(), &inputs, &outputs, nullptr);
    }
    // Both lists are freed whatever the parse result; the parser may have consumed or left entries
    // in them.
    ff::avfilter_inout_free(&inputs);
    ff::avfilter_inout_free(&outputs);
    if (result >= 0) {
        result = ff::avfilter_graph_config(graph_.get(), nullptr);
    }
    if (result < 0) {
        graph_.reset();
        throw FFmpegException(FormatAvError(filters_, result));
    }
}

TAudioGraph::~TAudioGraph()
{
    // The layouts may own allocated maps (for custom orders), so they are released here. The graph
    // and converter free themselves through their smart pointers.
    ff::av_channel_layout_uninit(&layout_);
    ff::av_channel_layout_uninit(&reshapeLayout_);
}

// True when the frame matches the rate, format and layout of the first frame, which the graph was
// built for.
bool TAudioGraph::TakesAsItIs(const AVFrame *frame) const
{
    return frame->sample_rate == rate_ && frame->format == format_
        && ff::av_channel_layout_compare(&frame->ch_layout, &layout_) == 0;
}

// The converter is rebuilt only when the source's parameters change from those it was made for.
// Otherwise the same converter is reused, so its buffered samples carry across frames.
TFramePtr TAudioGraph::Reshape(const AVFrame *frame)
{
    const bool sameSource = reshape_ && frame->sample_rate == reshapeRate_
        && frame->format == reshapeFormat_
        && ff::av_channel_layout_compare(&frame->ch_layout, &reshapeLayout_) == 0;
    if (!sameSource) {
        SwrContext *raw = nullptr;
        if (ff::swr_alloc_set_opts2(&raw, &layout_, static_cast<AVSampleFormat>(format_), rate_,
                const_cast<AVChannelLayout *>(&frame->ch_layout),
                static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr)
                < 0
            || ff::swr_init(raw) < 0) {
            ff::swr_free(&raw);
            throw FFmpegException("Loudness: the changed sound cannot be converted");
        }
        reshape_.reset(raw);
        reshapeRate_ = frame->sample_rate;
        reshapeFormat_ = frame->format;
        ff::av_channel_layout_uninit(&reshapeLayout_);
        ff::av_channel_layout_copy(&reshapeLayout_, &frame->ch_layout);
    }
    TFramePtr converted(ff::av_frame_alloc());
    if (!converted || ff::av_channel_layout_copy(&converted->ch_layout, &layout_) < 0) {
        throw FFmpegException("Loudness: out of memory");
    }
    converted->format = format_;
    converted->sample_rate = rate_;
    // swr_get_out_samples gives an upper bound that includes samples still held from earlier
    // calls. Example: 1024 samples at 44,100 Hz into 48,000 Hz give a bound of at least 1115.
    converted->nb_samples = ff::swr_get_out_samples(reshape_.get(), frame->nb_samples);
    if (converted->nb_samples <= 0) {
        return nullptr;
    }
    if (ff::av_frame_get_buffer(converted.get(), 0) < 0) {
        throw FFmpegException("Loudness: out of memory");
    }
    const int samples
        = ff::swr_convert(reshape_.get(), converted->extended_data, converted->nb_samples,
            const_cast<const std::uint8_t **>(frame->extended_data), frame->nb_samples);
    if (samples < 0) {
        throw FFmpegException("Loudness: the changed sound cannot be converted");
    }
    // A zero result means the converter holds all input for now. The caller then pushes nothing,
    // and the held samples come out with later frames.
    if (samples == 0) {
        return nullptr;
    }
    // The real count replaces the upper bound so the graph only sees converted samples.
    converted->nb_samples = samples;
    return converted;
}

// Applies a default layout to sound of unknown channel order, builds the graph from the first
// frame, converts mismatching frames, and stamps each frame with a pts counted in samples. A null
// frame ends the sound and only reaches the graph once the graph exists.
void TAudioGraph::Push(const AVFrame *frame)
{
    // Sound of unknown channel order is taken in the usual order of its channel count.
    TFramePtr ordered;
    if (frame && frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        // The caller's frame is const, so the layout is replaced on a new reference to the same
        // data.
        ordered.reset(ff::av_frame_alloc());
        if (!ordered || ff::av_frame_ref(ordered.get(), frame) < 0) {
            throw FFmpegException("Loudness: out of memory");
        }
        ff::av_channel_layout_uninit(&ordered->ch_layout);
        ff::av_channel_layout_default(&ordered->ch_layout, frame->ch_layout.nb_channels);
        frame = ordered.get();
    }
    if (!graph_) {
        if (!frame) {
            return; // nothing was ever pushed
        }
        Build(frame);
        // These values are recorded after Build succeeds, so a failed build leaves the graph unset
        // and ready to be built again.
        rate_ = frame->sample_rate;
        format_ = frame->format;
        ff::av_channel_layout_copy(&layout_, &frame->ch_layout);
    }
    TFramePtr reshaped;
    // A null frame skips conversion. Samples still held in reshape_ are not flushed at the end.
    if (frame && !TakesAsItIs(frame)) {
        reshaped = Reshape(frame);
        if (!reshaped) {
            return;
        }
        frame = reshaped.get();
    }
    AVFrame *given = const_cast<AVFrame *>(frame);
    const std::int64_t pts = given ? given->pts : 0;
    if (given) {
        // Example: frames of 1024 samples get pts 0, 1024 and 2048, which in the 1/rate time base
        // is their position in the sound, whatever their source time stamps were.
        given->pts = pushed_;
        pushed_ += given->nb_samples;
    }
    // KEEP_REF makes the graph take its own reference, so the caller's frame stays intact and can
    // be restored and released by the caller.
    const int result = ff::av_buffersrc_add_frame_flags(source_, given, AV_BUFFERSRC_FLAG_KEEP_REF);
    if (given) {
        // The original pts is restored because the frame belongs to the caller, who may still read
        // its time stamp.
        given->pts = pts;
    }
    // EOF is tolerated: a graph that has already ended just ignores further frames.
    if (result < 0 && result != AVERROR_EOF) {
        throw FFmpegException(FormatAvError("Loudness: the sound filters refused a frame", result));
    }
}

bool TAudioGraph::Pull(AVFrame *frame)
{
    // False both before the graph exists and when the sink has nothing ready (EAGAIN) or has
    // ended.
    return graph_ && ff::av_buffersink_get_frame(sink_, frame) >= 0;
}

AVRational TAudioGraph::OutputTimeBase() const
{
    // Before the first frame there is no sink, so {1, 1} is returned as a placeholder.
    return graph_ ? ff::av_buffersink_get_time_base(sink_) : AVRational {1, 1};
}

TLoudness MeasureLoudness(const std::string &ffName, const AVInputFormat *format, int streamIndex,
    std::int64_t fromUs, std::int64_t lengthUs, const std::string &layout, const TMeasureStep &step)
{
    AVFormatContext *raw = nullptr;
    int result = OpenInputFile(&raw, ffName, format, nullptr);
    if (result < 0) {
        throw FFmpegException(FormatAvError(ffName, result));
    }
    TInputContextPtr input(raw);
    if ((result = ff::avformat_find_stream_info(raw, nullptr)) < 0) {
        throw FFmpegException(FormatAvError(ffName, result));
    }
    // A file without a start time is taken to start at 0.
    const std::int64_t origin = raw->start_time != AV_NOPTS_VALUE ? raw->start_time : 0;
    const std::int64_t from = std::max(origin, fromUs);
    // A seek happens only when the requested start lies past the file's start. With stream -1 the
    // times are AV_TIME_BASE. A minimum of INT64_MIN and a target and maximum of `from` land at or
    // before `from`, and ReceiveFrames trims the excess.
    if (from > origin) {
        ff::avformat_seek_file(raw, -1, std::numeric_limits<std::int64_t>::min(), from, from, 0);
    }
    const std::int64_t end
        = lengthUs > 0 ? from + lengthUs : std::numeric_limits<std::int64_t>::max();
    TLoudnessReader reader(raw, streamIndex, from, end, layout);
    // A stopped pass returns a default TLoudness, whose Valid is false.
    return reader.Run(step) ? reader.Result() : TLoudness {};
}

std::string LoudnormFilters(double targetLufs, double truePeak, const TLoudness &measured,
    const char *sampleFormat, int sampleRate, const std::string &layout)
{
    // The integrated threshold is the relative gate, 10 LU under the integrated loudness.
    char filters[768];
    std::snprintf(filters, sizeof filters,
        "aformat=channel_layouts=%s,"
        "loudnorm=I=%.1f:TP=%.1f:LRA=%.1f:measured_I=%.2f:measured_LRA=%.2f:measured_TP=%.2f:"
        "measured_thresh=%.2f:linear=true,"
        "aformat=sample_fmts=%s:sample_rates=%d:channel_layouts=%s",
        layout.c_str(), targetLufs, truePeak, std::clamp(measured.Range, 7.0, 20.0),
        measured.Integrated, std::clamp(measured.Range, 0.0, 99.0),
        std::clamp(measured.TruePeak, -99.0, 99.0), std::max(measured.Integrated - 10, -69.0),
        sampleFormat, sampleRate, layout.c_str());
    return filters;
}

bool IsLoudnessTarget(int lufs)
{
    // Only these three LUFS values are accepted. The option handler treats 0 separately, as off.
    return lufs == -23 || lufs == -16 || lufs == -14;
}

} // namespace vm
