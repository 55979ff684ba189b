// The transcode loop: input choice, reading, time-stamp correction, end conditions, flushing,
// trailers and the progress report.
#include "FFmpeg/TCustomFFmpeg.h"
#include "FFmpeg/TranscodeRun.h"
#include "FFmpegErrors.h"
#include "MediaText.h"

#include <cmath>
#include <cstdio>
#include <thread>

namespace vm {

namespace {

// The time a stream has written, in seconds.
double OutputTime(const TOutputStream &ost)
{
    return ost.WrittenTime;
}

// The frame limit of a media type's kind ("vframes", ...); none for a type of no kind.
int FrameLimit(const TEngineOptions &options, AVMediaType type)
{
    const TMediaKind kind = KindOf(type);
    return kind == mkCount ? kNoFrameLimit : options.Kind[kind].MaxFrames;
}

} // namespace

void TCustomFFmpeg::Transcode()
{
    run_ = std::make_unique<TRun>();
    TRun &run = *run_;
    // The run's tables and the statistics file live for one run, however it ends.
    struct TFreeRun
    {
        std::unique_ptr<TRun> &Run;
        TFilePtr &Vstats;
        ~TFreeRun()
        {
            Run.reset();
            Vstats.reset();
        }
    } freeRun {run_, vstatsFile_};

    run.NoPacket.assign(static_cast<std::size_t>(maxFiles_), false);
    run.Decoded.reset(ff::av_frame_alloc());
    run.Packet.reset(ff::av_packet_alloc());
    run.Encoded.reset(ff::av_packet_alloc());
    OpenOutputFiles();
    BuildInputStreams(run);
    BuildOutputStreams(run);
    MeasureLoudness(run);
    if (state_.StopRequested) {
        return; // stopped while measuring: nothing was written, the outputs go
    }
    OpenEncoders(run);
    OpenDecoders(run);
    CopyMetadataMaps();
    CopySourceMetadata();
    CopyChapters();
    WriteHeaders(run);
    DumpMapping(run);

    stats_.TimerStart = NowUs();
    run.LastReportTime = stats_.TimerStart;
    int f = 0;
    while (!state_.StopRequested) {
        gate_.Pass();
        if (state_.StopRequested) {
            break;
        }
        if (!job_.JoinMode) {
            f = ChooseInputFile(run);
        } else if (FrameLimitReached(run, f)) {
            f = -1;
        }
        if (f < 0) {
            // Nothing to read: done, or every input said "again" (wait a little).
            if (job_.JoinMode || run.NoPacketCount == 0) {
                break;
            }
            std::fill(run.NoPacket.begin(), run.NoPacket.end(), false);
            run.NoPacketCount = 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        if (OutputSizeLimitReached() || !ReadAndProcessPacket(run, f)) {
            break;
        }
    }
    FlushDecoders(run);
    // Every decode thread has ended with its stream's flush; one whose stream changed its
    // kind mid-run ends here, before its decoder closes.
    for (auto &ist : run.Ist) {
        ist->DecodeThread.reset();
    }
    for (int slot = 0; slot < static_cast<int>(run.HoldsSubtitles.size()); ++slot) {
        ReleaseSubtitles(slot, true);
    }
    FlushBitstreamFilters(run);
    WriteTrailers();
    PrintReport(run, true, -1);
    CloseCodecs();
    run.RateControlWatches.clear();
    if (!state_.StopRequested) {
        if (run.RateControlFailed) {
            throw FFmpegException("The encoder's second pass failed to reach the size asked for "
                                  "(its rate control did not converge)");
        }
        CheckOutputs(run);
    }
    state_.Finished = !state_.StopRequested;
}

// The input whose output is furthest behind; -1 when none may be read or a stream has written
// its frame limit.
int TCustomFFmpeg::ChooseInputFile(const TRun &run) const
{
    int f = -1;
    double minInput = 1e100;
    double minOutput = 1e100;
    for (const auto &ost : run.Ost) {
        const TInputStream &ist = *run.Ist[static_cast<std::size_t>(ost->SourceIndex)];
        if (ist.IsPastRecordingTime || run.NoPacket[static_cast<std::size_t>(ist.FileIndex)]) {
            continue;
        }
        const double outputTime = OutputTime(*ost);
        const double inputTime = static_cast<double>(ist.Pts);
        if (!run.Files[static_cast<std::size_t>(ist.FileIndex)].EofReached) {
            if (Options.InputSync ? inputTime < minInput : outputTime < minOutput) {
                minInput = inputTime;
                minOutput = outputTime;
                f = ist.FileIndex;
            }
        }
        if (ost->FrameNumber >= FrameLimit(Options, ost->Encoder->codec_type)) {
            return -1;
        }
    }
    return f;
}

// Join mode: a stream of the current group has written its frame limit.
bool TCustomFFmpeg::FrameLimitReached(const TRun &run, int group) const
{
    for (const auto &ost : run.Ost) {
        if (ost->FileIndex == group
            && ost->FrameNumber >= FrameLimit(Options, ost->Encoder->codec_type)) {
            return true;
        }
    }
    return false;
}

bool TCustomFFmpeg::OutputSizeLimitReached()
{
    AVIOContext *pb = OutputContext(0)->pb;
    return Options.LimitFileSize != 0 && pb
        && ff::avio_seek(pb, 0, SEEK_CUR) > Options.LimitFileSize;
}

// Reads a packet of input f and decodes and writes it; false when the loop ends. At the end of
// a joined input, f moves on to the next.
bool TCustomFFmpeg::ReadAndProcessPacket(TRun &run, int &f)
{
    AVFormatContext *input = InputContext(f);
    AVPacket *packet = run.Packet.get();
    const int result = ff::av_read_frame(input, packet);
    if (result == AVERROR(EAGAIN)) {
        run.NoPacket[static_cast<std::size_t>(f)] = true;
        ++run.NoPacketCount;
        return true;
    }
    if (result < 0) {
        return EndOfInput(run, f);
    }
    std::fill(run.NoPacket.begin(), run.NoPacket.end(), false);
    run.NoPacketCount = 0;
    if (Options.PktDump) {
        ff::av_pkt_dump_log2(
            nullptr, AV_LOG_DEBUG, packet, Options.HexDump, input->streams[packet->stream_index]);
    }
    struct TUnref
    {
        AVPacket *Packet;
        ~TUnref() { ff::av_packet_unref(Packet); }
    } unref {packet};
    // Packets of streams nobody takes.
    const TFileEntry &entry = run.Files[static_cast<std::size_t>(f)];
    if (packet->stream_index >= entry.NbStreams) {
        return true;
    }
    const int number = entry.IstIndex + packet->stream_index;
    TInputStream &ist = *run.Ist[static_cast<std::size_t>(number)];
    if (ist.Discard) {
        return true;
    }
    ApplyInputTimeOffsets(f, *packet, ist.Stream->time_base);
    CorrectDiscontinuity(ist, f, *packet, input);
    if (Options.RecordingTime != kUnlimitedTime && packet->pts != AV_NOPTS_VALUE
        && ff::av_compare_ts(packet->pts, ist.Stream->time_base,
               Options.StartTime + Options.RecordingTime, AV_TIME_BASE_Q)
            >= 0) {
        ist.IsPastRecordingTime = true;
        return true;
    }
    DecodeAndReport(run, ist, number, packet, f);
    return true;
}

// Input f has ended; false when the loop ends. In join mode the file's decoders are flushed and
// the next group takes over.
bool TCustomFFmpeg::EndOfInput(TRun &run, int &f)
{
    run.Files[static_cast<std::size_t>(f)].EofReached = true;
    if (!job_.JoinMode) {
        return !Options.Shortest;
    }
    const TFileEntry &entry = run.Files[static_cast<std::size_t>(f)];
    for (int s = 0; s < entry.NbStreams; ++s) {
        TInputStream &ist = *run.Ist[static_cast<std::size_t>(entry.IstIndex + s)];
        if (ist.DecodingNeeded) {
            OutputPacket(run, ist, entry.IstIndex + s, nullptr);
            ist.Flushed = true;
        }
    }
    // The next group continues the time line where this file's content ended (the time
    // written lags behind it by what the encoders still hold).
    std::int64_t end = 0;
    for (int s = 0; s < entry.NbStreams; ++s) {
        const TInputStream &ist = *run.Ist[static_cast<std::size_t>(entry.IstIndex + s)];
        if (!ist.Discard && ist.NextPts != AV_NOPTS_VALUE) {
            end = std::max(end, ist.NextPts);
        }
    }
    HandOverToNextGroup(run, f);
    if (f == InputFileCount() - 1) {
        return false;
    }
    job_.InputTsOffsets[static_cast<std::size_t>(f + 1)] += end;
    ++f;
    return true;
}

// The streams of the group after group f start where f's streams are.
void TCustomFFmpeg::HandOverToNextGroup(TRun &run, int f)
{
    for (std::size_t k = 0; k < run.Ost.size(); ++k) {
        TOutputStream &ost = *run.Ost[k];
        if (ost.FileIndex != f || k + static_cast<std::size_t>(run.GroupSize) >= run.Ost.size()) {
            continue;
        }
        TOutputStream &next = *run.Ost[k + static_cast<std::size_t>(run.GroupSize)];
        next.SyncOpts = ost.SyncOpts;
        next.NextAudioPts = ost.NextAudioPts;
        next.AudioStarted = ost.AudioStarted;
        next.KeepsSoundGaps = ost.KeepsSoundGaps;
        next.ClosedGapSamples = ost.ClosedGapSamples;
        next.FrameNumber = ost.FrameNumber;
        ost.Reported = false;
    }
}

// The input file's offset ("itsoffset") and the stream's scale ("itsscale").
void TCustomFFmpeg::ApplyInputTimeOffsets(int f, AVPacket &packet, AVRational timeBase) const
{
    const std::int64_t offset = ff::av_rescale_q(
        job_.InputTsOffsets[static_cast<std::size_t>(f)], AV_TIME_BASE_Q, timeBase);
    if (packet.dts != AV_NOPTS_VALUE) {
        packet.dts += offset;
    }
    if (packet.pts != AV_NOPTS_VALUE) {
        packet.pts += offset;
    }
    const double scale = job_.InputTsScales[static_cast<std::size_t>(f)][static_cast<std::size_t>(
        std::min(packet.stream_index, MAX_STREAMS - 1))];
    if (scale != 0) {
        if (packet.dts != AV_NOPTS_VALUE) {
            packet.dts = std::llround(static_cast<double>(packet.dts) * scale);
        }
        if (packet.pts != AV_NOPTS_VALUE) {
            packet.pts = std::llround(static_cast<double>(packet.pts) * scale);
        }
    }
}

// A time-stamp jump in a format that allows them moves the input's offset so the time line
// stays continuous.
void TCustomFFmpeg::CorrectDiscontinuity(
    const TInputStream &ist, int f, AVPacket &packet, const AVFormatContext *input)
{
    const AVRational timeBase = ist.Stream->time_base;
    if (packet.dts == AV_NOPTS_VALUE || ist.NextPts == AV_NOPTS_VALUE
        || !(input->iformat->flags & AVFMT_TS_DISCONT) || Options.CopyTs) {
        return;
    }
    const std::int64_t dtsUs = ff::av_rescale_q(packet.dts, timeBase, AV_TIME_BASE_Q);
    const std::int64_t delta = dtsUs - ist.NextPts;
    if (std::llabs(delta) > static_cast<std::int64_t>(Options.DtsDeltaThreshold * 1000000)
        || dtsUs + 1 < ist.Pts) {
        job_.InputTsOffsets[static_cast<std::size_t>(f)] -= delta;
        const std::int64_t shift = ff::av_rescale_q(delta, AV_TIME_BASE_Q, timeBase);
        packet.dts -= shift;
        if (packet.pts != AV_NOPTS_VALUE) {
            packet.pts -= shift;
        }
        if (Options.Verbose > 2) {
            LogFormat(llVerbose, "timestamp discontinuity %lld, new offset= %lld",
                static_cast<long long>(delta),
                static_cast<long long>(job_.InputTsOffsets[static_cast<std::size_t>(f)]));
        }
    }
}

// Decodes and writes a packet of input f (a decoding error ends the run with ExitOnError, is
// logged otherwise), then reports progress when its interval has passed.
void TCustomFFmpeg::DecodeAndReport(
    TRun &run, TInputStream &ist, int number, const AVPacket *packet, int f)
{
    if (OutputPacket(run, ist, number, packet) < 0) {
        const std::string text = Format("Error while decoding stream #%d.%d (%s)", ist.FileIndex,
            ist.Index, MediaTypeName(ist.Stream->codecpar->codec_type).c_str());
        if (Options.ExitOnError) {
            throw FFmpegException(text);
        }
        if (Options.Verbose >= 0) {
            Log(llVerbose, text);
        }
        return;
    }
    const std::int64_t now = NowUs();
    if (now - run.LastReportTime > ProgressIntervalUs) {
        run.LastReportTime = now;
        PrintReport(run, false, f);
    }
}

// The decoders' last frames, and through them the filters and encoders.
void TCustomFFmpeg::FlushDecoders(TRun &run)
{
    for (std::size_t n = 0; n < run.Ist.size(); ++n) {
        TInputStream &ist = *run.Ist[n];
        if (ist.DecodingNeeded && !ist.Flushed
            && OutputPacket(run, ist, static_cast<int>(n), nullptr) < 0) {
            LogFormat(llWarning, "Error while decoding the end of stream #%d.%d (%s)",
                ist.FileIndex, ist.Index, MediaTypeName(ist.Stream->codecpar->codec_type).c_str());
        }
    }
}

// The trailers, and every byte of them on the disk: a trailer or a buffer that cannot be
// written (a full disk) fails the run.
void TCustomFFmpeg::WriteTrailers()
{
    for (int i = 0; i < OutputFileCount(); ++i) {
        if (job_.JoinMode && i > 0) {
            break;
        }
        AVFormatContext *output = OutputContext(i);
        if (const int result = ff::av_write_trailer(output); result < 0) {
            throw FFmpegException(FormatAvError("av_write_trailer()", result));
        }
        if (output->pb) {
            ff::avio_flush(output->pb);
            if (output->pb->error < 0) {
                throw FFmpegException(
                    FormatAvError(FromFFmpegName(output->url), output->pb->error));
            }
        }
    }
}

void TCustomFFmpeg::PrintReport(TRun &run, bool isLast, int fileIndex)
{
    AVIOContext *pb = OutputContext(0)->pb;
    std::int64_t totalSize = 0;
    if (pb) {
        totalSize = ff::avio_size(pb);
        if (totalSize < 0) {
            totalSize = ff::avio_seek(pb, 0, SEEK_CUR);
        }
    }
    std::string line;
    int frameNumber = -1;
    int fps = -1;
    float quality = -1.0f;
    double ti1 = 1e10;
    bool videoReported = false;
    for (const auto &ost : run.Ost) {
        const AVCodecContext *codec = ost->Encoder;
        const float q
            = ost->Setup->StreamCopy ? -1.0f : static_cast<float>(ost->Quality) / FF_QP2LAMBDA;
        if (codec->codec_type == AVMEDIA_TYPE_VIDEO) {
            if (videoReported) {
                line += Format("q=%2.1f ", static_cast<double>(q));
            } else if (ost->Reported) {
                const double t = static_cast<double>(NowUs() - stats_.TimerStart) / 1000000.0;
                frameNumber = ost->FrameNumber;
                if (frameNumber < 1) {
                    return;
                }
                fps = t > 1 ? static_cast<int>(frameNumber / t + 0.5) : 0;
                quality = q;
                line += Format(
                    "frame=%5d fps=%3d q=%3.1f ", frameNumber, fps, static_cast<double>(q));
                if (isLast) {
                    line += "L";
                }
                videoReported = true;
            }
        }
        const double outputTime = OutputTime(*ost);
        if (outputTime > 0 && outputTime < ti1) {
            ti1 = outputTime;
        }
    }
    if (ti1 < 0.01) {
        ti1 = 0.01;
    }
    if (ProgressCallback || Options.Verbose > 0 || isLast) {
        const double bitRate = static_cast<double>(totalSize) * 8 / ti1 / 1000;
        line += Format("size=%8.0fkB time=%0.2f bitrate=%6.1fkbits/s",
            static_cast<double>(totalSize) / 1024, ti1, bitRate);
        if (stats_.DupCount || stats_.DropCount) {
            line += Format(" dup=%d drop=%d", stats_.DupCount, stats_.DropCount);
            if (stats_.DupDropPending && Options.Verbose >= 0 && ProgressCallback) {
                stats_.DupDropPending = false;
                Log(llVerbose, line);
            }
        }
        if (ProgressCallback) {
            ProgressCallback(*this, fileIndex, frameNumber, fps, quality,
                static_cast<float>(bitRate), totalSize, static_cast<std::int64_t>(ti1 * 1000000),
                stats_.TotalDuration);
        } else if (Options.Verbose >= 0) {
            Log(llVerbose, line);
        }
    }
    if (isLast && Options.Verbose >= 0) {
        const double sum
            = static_cast<double>(stats_.VideoSize + stats_.AudioSize + stats_.ExtraSize);
        Log(llVerbose,
            Format("video:%1.0fkB audio:%1.0fkB global headers:%1.0fkB muxing overhead "
                   "%f%%\r\n",
                static_cast<double>(stats_.VideoSize) / 1024,
                static_cast<double>(stats_.AudioSize) / 1024,
                static_cast<double>(stats_.ExtraSize) / 1024,
                sum > 0 ? (static_cast<double>(totalSize) - sum) * 100 / sum : 0.0));
    }
}

} // namespace vm
