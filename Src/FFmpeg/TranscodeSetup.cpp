// The set-up of a run: stream tables, mapping, encoder and decoder preparation, filter graphs,
// pass logs, headers and the mapping log.
#include "FFmpeg/OptionValues.h"
#include "FFmpeg/TCustomFFmpeg.h"
#include "FFmpeg/TranscodeRun.h"
#include "FFmpegErrors.h"
#include "FFmpegLoader/TFFmpegLoader.h"
#include "MediaText.h"
#include "TextFormat.h"
#include "UnicodeProtocol/UnicodeProtocol.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <thread>

namespace vm {

// Tears down a stream's own state. The pass-2 statistics given to the encoder live in PassStats,
// so the encoder's stats_in is cleared here while it still points into that string, and the
// pointer does not outlive the buffer it names. A stats_in that points anywhere else is left
// alone.
TOutputStream::~TOutputStream()
{
    ff::av_channel_layout_uninit(&ResamplerInLayout);
    if (Encoder && !PassStats.empty() && Encoder->stats_in == PassStats.data()) {
        Encoder->stats_in = nullptr;
    }
}

// Splits the cores evenly among the runs alive now, which TRunningCount counts through each TRun.
// Example: 8 cores and 3 runs give 8 / 3 = 2, and 2 cores with 5 runs give 0, which is raised to
// 1. hardware_concurrency may report 0, and that also becomes 1.
int CoreShare()
{
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    return std::max(1, cores / std::max(1, TRunningCount::Current()));
}

int CodecThreadShare()
{
    // VIDMARN_CODEC_THREADS fixes the count (1: every codec on the thread that calls it),
    // from 1 to kMaxCodecThreads; any other text is reported and left aside.
    constexpr long kMaxCodecThreads = 256;
    // Only a non-empty variable is parsed. strtol must use up the whole text without a range
    // error. "4" gives 4, while "4x", "0", "-2" and "300" fall through to the warning and the
    // automatic count.
    if (const char *fixed = std::getenv("VIDMARN_CODEC_THREADS"); fixed && *fixed) {
        char *end = nullptr;
        errno = 0;
        const long count = std::strtol(fixed, &end, 10);
        if (errno == 0 && *end == '\0' && count >= 1 && count <= kMaxCodecThreads) {
            return static_cast<int>(count);
        }
        // The once_flag is static, so the warning is logged at most once per process, however many
        // codecs are opened. It names the first bad text seen.
        static std::once_flag reported;
        std::call_once(reported, [fixed] {
            FFLogger().ReportMessage(nullptr, llWarning,
                std::string("VIDMARN_CODEC_THREADS=\"") + fixed
                    + "\" is not a number from 1 to 256; the automatic count is used");
        });
    }
    // One more than the share, as libavcodec's own automatic count has it: a frame-threaded
    // decoder keeps its cores busy only with a picture more in flight than it has cores.
    const int share = CoreShare();
    // Example: a share of 4 cores gives 5 threads. A share of 1 (one core, or as many runs as
    // cores) gives 1, which keeps the codec on the thread that calls it.
    return share > 1 ? share + 1 : 1;
}

namespace {

// Frame and slice threads for a video codec; sound and subtitles stay on one thread.
void ShareCodecThreads(AVCodecContext *codec)
{
    // Only a video codec still set to one thread gets the share, and any other count already on
    // the context is kept. Both open paths call this under the codec lock just before
    // avcodec_open2, because thread settings take effect when the codec opens.
    if (codec->codec_type == AVMEDIA_TYPE_VIDEO && codec->thread_count == 1) {
        codec->thread_count = CodecThreadShare();
        codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    }
}

// A copied picture keeps its display matrix: it is shown turned as the source was.
void CopyDisplayMatrix(const AVStream &in, AVStream &out)
{
    // Only the first display-matrix entry of the input stream is copied. The loop returns once
    // that entry is appended, and a stream without one adds nothing.
    for (int i = 0; i < in.nb_side_data; ++i) {
        const AVPacketSideData &data = in.side_data[i];
        if (data.type != AV_PKT_DATA_DISPLAYMATRIX) {
            continue;
        }
        // The copy is allocated before the list grows, so either failure leaves out.side_data
        // unchanged. If the list cannot grow, the copy is freed before the throw.
        auto *copy = static_cast<std::uint8_t *>(ff::av_malloc(data.size));
        if (!copy) {
            throw FFmpegException("av_malloc fail");
        }
        // A failed grow leaves the list as it was; a grown one is taken at once.
        auto *grown = static_cast<AVPacketSideData *>(
            ff::av_realloc_array(out.side_data, out.nb_side_data + 1, sizeof(AVPacketSideData)));
        if (!grown) {
            ff::av_free(copy);
            throw FFmpegException("av_realloc fail");
        }
        out.side_data = grown;
        std::copy_n(data.data, data.size, copy);
        // nb_side_data is raised only after the entry is stored, so the count never covers an
        // entry that is not set.
        out.side_data[out.nb_side_data++] = AVPacketSideData {copy, data.size, data.type};
        return;
    }
}

// MP4 and its kin keep a track's title as its handler name: the title goes there.
void KeepTrackTitle(const AVOutputFormat &format, AVStream &stream)
{
    // The output format's name must equal one of these exactly. On a stream of any other format, a
    // title stays only a title. Flags 0 replace any handler name that is already set.
    static const char *const kMovFamily[] = {"mp4", "mov", "ipod", "3gp", "3g2", "psp", "f4v"};
    const AVDictionaryEntry *title = ff::av_dict_get(stream.metadata, "title", nullptr, 0);
    if (title
        && std::any_of(std::begin(kMovFamily), std::end(kMovFamily),
            [&format](const char *n) { return std::strcmp(format.name, n) == 0; })) {
        ff::av_dict_set(&stream.metadata, "handler_name", title->value, 0);
    }
}

// A chain of filters in a graph, each fed by the one before.
class TFilterChain
{
public:
    // The graph owns every filter context. The chain only remembers the last one, and Last() is
    // where the next filter or link attaches.
    TFilterChain(AVFilterGraph *graph, AVFilterContext *first) : graph_(graph), last_(first) { }
    // Creates the filter under `name` and links pad 0 of the previous filter to pad 0 of the new
    // one. Names must differ within one graph, which is why the turn steps are numbered "turn0",
    // "turn1". Either failure throws, and the end of the chain stays where it was.
    void Append(const std::string &filter, const std::string &args, const std::string &name)
    {
        AVFilterContext *context = nullptr;
        if (ff::avfilter_graph_create_filter(&context, ff::avfilter_get_by_name(filter.c_str()),
                name.c_str(), args.c_str(), nullptr, graph_)
                < 0
            || ff::avfilter_link(last_, 0, context, 0) < 0) {
            throw FFmpegException("Error opening filters!");
        }
        last_ = context;
    }
    AVFilterContext *Last() const { return last_; }

private:
    AVFilterGraph *graph_;
    AVFilterContext *last_;
};

// The picture's way from the decoder's size to the encoder's: the crop (its bands count in
// the stored picture), the turn upright, then the scale, stretched over the frame or kept in
// shape between black bars.
void AppendGeometry(TFilterChain &chain, const TOutputStream &ost, int width, int height,
    AVRational sampleAspect, unsigned swsFlags)
{
    // The cropped size is computed even without cropping. In that case every band is zero, as
    // SetupEncoding sets them, so the size equals the decoded size. Example: 1920x1080 with left
    // and right bands of 8 gives 1904x1080, cut from x=8 and y=the top band.
    int croppedWidth = width - ost.LeftBand - ost.RightBand;
    int croppedHeight = height - ost.TopBand - ost.BottomBand;
    if (ost.VideoCrop) {
        chain.Append("crop",
            Format("%d:%d:%d:%d", croppedWidth, croppedHeight, ost.LeftBand, ost.TopBand), "crop");
    }
    int step = 0;
    for (const auto &[filter, args] : TurnFilters(ost.Turn)) {
        chain.Append(filter, args, "turn" + std::to_string(step++));
    }
    // After a quarter turn the picture's width and height change places, and so do the pixel's.
    // For example, 1904x1080 at 4/3 becomes 1080x1904 at 3/4, which is the size the scaler then
    // starts from.
    if (SwapsSides(ost.Turn)) {
        std::swap(croppedWidth, croppedHeight);
        std::swap(sampleAspect.num, sampleAspect.den);
    }
    const int frameWidth = ost.Encoder->width;
    const int frameHeight = ost.Encoder->height;
    // Any shape other than psKeepSource stretches the picture to the encoder's frame. A scaler is
    // added only when the size differs, and no pixel aspect is set by these steps.
    if (ost.Setup->Shape != psKeepSource) {
        if (frameWidth != croppedWidth || frameHeight != croppedHeight) {
            chain.Append(
                "scale", Format("%d:%d:flags=0x%X", frameWidth, frameHeight, swsFlags), "scale");
        }
        return;
    }
    // When the shape is kept, FitPicture gives the size to scale to, the picture's offset in the
    // frame and the pixel aspect. Bars then pad the picture out to the encoder's frame where it
    // falls short.
    const TPictureFit fit = FitPicture(
        croppedWidth, croppedHeight, sampleAspect, frameWidth, frameHeight, ost.Setup->DiscAspects);
    if (fit.Width != croppedWidth || fit.Height != croppedHeight) {
        chain.Append("scale", Format("%d:%d:flags=0x%X", fit.Width, fit.Height, swsFlags), "scale");
    }
    if (fit.Barred()) {
        chain.Append(
            "pad", Format("%d:%d:%d:%d:black", frameWidth, frameHeight, fit.Left, fit.Top), "bars");
    }
    // In this mode setsar is always the last geometry filter, so the sink reports the fitted pixel
    // aspect, which ConfigureFilters can then give the encoder.
    chain.Append(
        "setsar", Format("sar=%d/%d", fit.SampleAspect.num, fit.SampleAspect.den), "shape");
}

} // namespace

// Flattens every stream of every input file into run.Ist, in file order. Each TFileEntry records
// where its file's streams begin, so stream s of file f is run.Ist[Files[f].IstIndex + s]. With 3
// streams in file 0 and 2 in file 1, stream 1.1 is run.Ist[4]. Output streams claim their sources
// from this table later.
void TCustomFFmpeg::BuildInputStreams(TRun &run)
{
    for (int f = 0; f < InputFileCount(); ++f) {
        TInputFile &file = *job_.InputFiles[static_cast<std::size_t>(f)];
        TFileEntry entry;
        entry.IstIndex = static_cast<int>(run.Ist.size());
        entry.NbStreams = static_cast<int>(file.StreamCodecs.size());
        run.Files.push_back(entry);
        for (int s = 0; s < entry.NbStreams; ++s) {
            auto ist = std::make_unique<TInputStream>();
            ist->FileIndex = f;
            ist->Index = s;
            ist->Stream = file.Context->streams[s];
            ist->Decoder = file.StreamCodecs[static_cast<std::size_t>(s)].get();
            // With rate emulation, each stream notes the wall-clock time (µs) at which it was
            // built.
            if (Options.RateEmu) {
                ist->Start = NowUs();
            }
            run.Ist.push_back(std::move(ist));
        }
    }
}

// Chooses the input stream of `type` for output slot `outputSlot`, or returns -1. The first pass
// takes only streams whose Discard is still set, that is, streams no earlier output stream has
// claimed (ConnectSource clears the flag). So two audio outputs take two different audio streams
// when the input has two. With a program id only that program's streams count, and in join mode
// only the slot's own input file.
int TCustomFFmpeg::SelectSource(TRun &run, int outputSlot, AVMediaType type)
{
    auto inProgram = [this](const TInputStream &ist) {
        const AVFormatContext *input = InputContext(ist.FileIndex);
        for (unsigned p = 0; p < input->nb_programs; ++p) {
            const AVProgram *program = input->programs[p];
            if (program->id != Options.ProgramId) {
                continue;
            }
            for (unsigned k = 0; k < program->nb_stream_indexes; ++k) {
                if (static_cast<int>(program->stream_index[k]) == ist.Index) {
                    return true;
                }
            }
        }
        return false;
    };
    // FFmpeg 5.1 keeps its probe frame counts private: the richest stream wins instead (the
    // largest picture, the most channels), ties keeping the earlier stream.
    auto richness = [](const AVStream *stream) {
        const AVCodecParameters *p = stream->codecpar;
        return p->codec_type == AVMEDIA_TYPE_VIDEO ? static_cast<std::int64_t>(p->width) * p->height
            : p->codec_type == AVMEDIA_TYPE_AUDIO  ? p->ch_layout.nb_channels
                                                   : 0;
    };
    int best = -1;
    // Starting at -1 lets a stream that scores 0, such as a subtitle stream, still be chosen. The
    // strict comparison keeps the earlier of two equal streams.
    std::int64_t bestFrames = -1;
    for (std::size_t j = 0; j < run.Ist.size(); ++j) {
        const TInputStream &ist = *run.Ist[j];
        if (Options.ProgramId != 0 && !inProgram(ist)) {
            continue;
        }
        if (ist.Discard && ist.Stream->discard != AVDISCARD_ALL
            && ist.Stream->codecpar->codec_type == type
            && (!job_.JoinMode || ist.FileIndex == outputSlot)
            && richness(ist.Stream) > bestFrames) {
            best = static_cast<int>(j);
            bestFrames = richness(ist.Stream);
        }
    }
    // Without a program id or join mode, a kind whose streams are all claimed falls back to
    // sharing one of them. Each match overwrites best, so the last undiscarded stream of that kind
    // in run.Ist wins.
    if (best < 0 && Options.ProgramId == 0 && !job_.JoinMode) {
        for (std::size_t j = 0; j < run.Ist.size(); ++j) {
            const TInputStream &ist = *run.Ist[j];
            if (ist.Stream->discard != AVDISCARD_ALL && ist.Stream->codecpar->codec_type == type) {
                best = static_cast<int>(j);
            }
        }
    }
    return best;
}

// Builds run.Ost from every output file's streams, in file order and then stream order, which is
// the order stream maps are counted in (n). In join mode slot 0 owns the encoders. Later slots
// take the group owner of slot 0's stream with the same index, found at run.Ost[k] because slot
// 0's streams come first. Every stream is connected to its source before any is set up, so the
// per-slot subtitle holding and the encoder or copy parameters see the finished mapping.
void TCustomFFmpeg::BuildOutputStreams(TRun &run)
{
    CheckOutputStreams(run);
    int n = 0;
    for (int i = 0; i < OutputFileCount(); ++i) {
        TOutputFile &file = *job_.OutputFiles[static_cast<std::size_t>(i)];
        const bool ownsEncoders = !job_.JoinMode || i == 0;
        for (unsigned k = 0; k < file.Context->nb_streams; ++k, ++n) {
            auto ost = std::make_unique<TOutputStream>();
            ost->FileIndex = i;
            ost->Index = static_cast<int>(k);
            ost->Setup = &file.Streams[k];
            ost->Stream = file.Streams[k].Stream;
            ost->Encoder = file.Streams[k].Codec.get();
            ost->EncoderOwner = ownsEncoders;
            if (!ownsEncoders) {
                ost->GroupOwner = run.Ost[k]->GroupOwner;
            }
            ConnectSource(run, *ost, file, n);
            run.Ost.push_back(std::move(ost));
        }
    }
    // Subtitles wait for the pictures and sound of their file (not of a joined one).
    run.HoldsSubtitles.assign(static_cast<std::size_t>(OutputFileCount()), false);
    // MediaEndUs starts with no timestamp for each slot. In join mode the loop below does not run,
    // so HoldsSubtitles stays false for every slot.
    run.MediaEndUs.assign(static_cast<std::size_t>(OutputFileCount()), kNoTimestamp);
    for (int i = 0; i < OutputFileCount() && !job_.JoinMode; ++i) {
        bool media = false, subtitles = false;
        for (const TOutputStreamSetup &setup :
            job_.OutputFiles[static_cast<std::size_t>(i)]->Streams) {
            const AVMediaType type = setup.Codec->codec_type;
            // A cover picture does not count as media, and copied subtitles are not held back.
            // Only a slot with real pictures or sound and also encoded subtitles holds its
            // subtitles.
            media = media
                || ((type == AVMEDIA_TYPE_AUDIO || type == AVMEDIA_TYPE_VIDEO) && !setup.Cover);
            subtitles = subtitles || (type == AVMEDIA_TYPE_SUBTITLE && !setup.StreamCopy);
        }
        run.HoldsSubtitles[static_cast<std::size_t>(i)] = media && subtitles;
    }
    // Runs once every output stream has its source, before any encoder or copy is set up.
    PrepareBitmapBurns(run);
    // Encoder or copy parameters from each source.
    for (auto &ost : run.Ost) {
        TInputStream &ist = *run.Ist[static_cast<std::size_t>(ost->SourceIndex)];
        if (ost->EncoderOwner) {
            // Input tags fill only the keys the output stream lacks, so tags already set on the
            // output win. The title then also becomes the handler name where the format needs it.
            ff::av_dict_copy(&ost->Stream->metadata, ist.Stream->metadata, AV_DICT_DONT_OVERWRITE);
            KeepTrackTitle(*OutputContext(ost->FileIndex)->oformat, *ost->Stream);
            ost->Stream->disposition = ist.Stream->disposition;
            if (!ost->Setup->StreamCopy) {
                // An encoded cover picture is an ordinary video stream of the output.
                ost->Stream->disposition &= ~AV_DISPOSITION_ATTACHED_PIC;
            }
            // The decoder's raw bit depth and chroma siting carry over to the encoder. Only the
            // owner sets them, because joined slots share its encoder.
            ost->Encoder->bits_per_raw_sample = ist.Decoder->bits_per_raw_sample;
            ost->Encoder->chroma_sample_location = ist.Decoder->chroma_sample_location;
        }
        if (ost->Setup->StreamCopy) {
            SetupStreamCopy(*ost, ist);
        } else {
            SetupEncoding(run, *ost, ist);
        }
    }
}

// Returns the first attached-picture video stream of input file 0 (or of the slot's own file in
// join mode), or -1 when there is none. Unlike SelectSource, it does not check whether the stream
// is already claimed or discarded.
int TCustomFFmpeg::SelectCoverSource(const TRun &run, int outputSlot) const
{
    const int file = job_.JoinMode ? outputSlot : 0;
    for (std::size_t j = 0; j < run.Ist.size(); ++j) {
        const TInputStream &ist = *run.Ist[j];
        if (ist.FileIndex == file && (ist.Stream->disposition & AV_DISPOSITION_ATTACHED_PIC)
            && ist.Stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            return static_cast<int>(j);
        }
    }
    return -1;
}

// Every output has a stream, and the stream maps (if any) name one input stream and one sync
// stream per output stream.
void TCustomFFmpeg::CheckOutputStreams(TRun &run)
{
    int total = 0;
    for (int i = 0; i < OutputFileCount(); ++i) {
        AVFormatContext *output = OutputContext(i);
        if (output->nb_streams == 0) {
            ff::av_dump_format(output, i, output->url, 1);
            throw FFmpegException(Format("Output file #%d does not contain any stream", i));
        }
        total += static_cast<int>(output->nb_streams);
    }
    // The group size is slot 0's stream count. In join mode every slot makes up one group of that
    // size.
    run.GroupSize = static_cast<int>(OutputContext(0)->nb_streams);
    // Maps are all or nothing: one per output stream across all files, or none. Example: two
    // outputs with 2 and 3 streams need exactly 5 maps.
    if (!job_.StreamMaps.empty() && static_cast<int>(job_.StreamMaps.size()) != total) {
        throw FFmpegException("Number of stream maps must match number of output streams");
    }
    // Checks the file index against the input count and the stream index against that file's
    // stream count. Negative values fail.
    auto validStream = [this](int file, int stream) {
        return file >= 0 && file < InputFileCount() && stream >= 0
            && stream < static_cast<int>(
                   job_.InputFiles[static_cast<std::size_t>(file)]->StreamCodecs.size());
    };
    for (const TStreamMap &map : job_.StreamMaps) {
        if (!validStream(map.FileIndex, map.StreamIndex)) {
            throw FFmpegException(
                Format("Could not find input stream #%d.%d", map.FileIndex, map.StreamIndex));
        }
        if (!validStream(map.SyncFileIndex, map.SyncStreamIndex)) {
            throw FFmpegException(Format(
                "Could not find sync stream #%d.%d", map.SyncFileIndex, map.SyncStreamIndex));
        }
    }
}

// The source and sync streams of output stream n (the stream map's, else the chosen one of the
// same kind); the source is no longer discarded.
void TCustomFFmpeg::ConnectSource(TRun &run, TOutputStream &ost, TOutputFile &file, int n)
{
    const int i = ost.FileIndex;
    const AVMediaType type = ost.Encoder->codec_type;
    int source;
    TInputStream *sync;
    if (!job_.StreamMaps.empty()) {
        const TStreamMap &map = job_.StreamMaps[static_cast<std::size_t>(n)];
        // A map names a file and a stream, and the flat index is the file's first stream plus the
        // stream index. A mapped stream of a different kind from the output stream is refused,
        // after the output's layout is dumped.
        source = run.Files[static_cast<std::size_t>(map.FileIndex)].IstIndex + map.StreamIndex;
        const AVMediaType inputType
            = run.Ist[static_cast<std::size_t>(source)]->Stream->codecpar->codec_type;
        if (inputType != type) {
            ff::av_dump_format(file.Context.get(), i, file.Context->url, 1);
            throw FFmpegException(
                Format("Codec type mismatch for mapping #%d.%d (%s) -> #%d.%d (%s)", map.FileIndex,
                    map.StreamIndex, MediaTypeName(inputType).c_str(), i, ost.Index,
                    MediaTypeName(type).c_str()));
        }
        sync = run.Ist[static_cast<std::size_t>(
                           run.Files[static_cast<std::size_t>(map.SyncFileIndex)].IstIndex
                           + map.SyncStreamIndex)]
                   .get();
    } else {
        // Without maps, the source is the one set explicitly, else the cover source for a cover
        // stream, else SelectSource's choice. The source is then also its own sync stream.
        const TStreamSource &chosen = ost.Setup->Source;
        source = chosen.IsSet()
            ? run.Files[static_cast<std::size_t>(chosen.File)].IstIndex + chosen.Stream
            : ost.Setup->Cover ? SelectCoverSource(run, i)
                               : SelectSource(run, i, type);
        if (source < 0) {
            ff::av_dump_format(file.Context.get(), i, file.Context->url, 1);
            throw FFmpegException(
                Format("Could not find input stream matching output stream #%d.%d (%s)", i,
                    ost.Index, MediaTypeName(type).c_str()));
        }
        sync = run.Ist[static_cast<std::size_t>(source)].get();
    }
    ost.SourceIndex = source;
    ost.SyncIst = sync;
    ost.Reported = true;
    // Clearing Discard marks the stream as claimed, so SelectSource's first pass skips it for
    // later output streams.
    run.Ist[static_cast<std::size_t>(source)]->Discard = false;
}

void TCustomFFmpeg::SetupStreamCopy(TOutputStream &ost, TInputStream &ist)
{
    const AVCodecParameters *in = ist.Stream->codecpar;
    // The sum is taken in 64 bits, so an extradata size near INT32_MAX cannot overflow before the
    // comparison.
    if (static_cast<std::int64_t>(in->extradata_size) + AV_INPUT_BUFFER_PADDING_SIZE > INT32_MAX) {
        throw FFmpegException("icodec.extradata_size is invalid (too large)");
    }
    switch (in->codec_type) {
    case AVMEDIA_TYPE_VIDEO:
        // A copied cover is a still picture, so none of the decoded-frame features checked below
        // apply to it.
        if (ost.Setup->Cover) {
            break; // a still picture the hooks and previews never see
        }
        // Hooks, vhook, previews and burned-in subtitles all need decoded pictures, which a copied
        // stream never produces, so each of them is refused.
        if (HookCallback) {
            throw FFmpegException(
                "-vcodec copy and CustomHook are incompatible (frames are not decoded)");
        }
        if (Options.UsingVhook) {
            throw FFmpegException(
                "-vcodec copy and -vhook are incompatible (frames are not decoded)");
        }
        if (PreviewFlags() != 0) {
            throw FFmpegException(
                "-vcodec copy and PostHooks are incompatible (frames are not decoded)");
        }
        if (job_.OutputFiles[static_cast<std::size_t>(ost.FileIndex)]->Burn.Source.IsSet()) {
            throw FFmpegException("-vcodec copy and burned-in subtitles are incompatible (frames "
                                  "are not decoded)");
        }
        break;
    case AVMEDIA_TYPE_AUDIO:
        // Any volume other than 256 is refused, because copied sound is never decoded.
        if (Options.AudioVolume != 256) {
            throw FFmpegException(
                "-acodec copy and -vol are incompatible (frames are not decoded)");
        }
        break;
    case AVMEDIA_TYPE_SUBTITLE:
        break;
    default:
        throw FFmpegException("invalid codec_type of output stream");
    }
    // Joined slots stop after the checks. Only the encoder owner fills in the output stream's
    // parameters.
    if (!ost.EncoderOwner) {
        return;
    }
    AVCodecParameters *out = ost.Stream->codecpar;
    // The copy below replaces every field of `out` with the input's values. The tag and pixel
    // aspect asked for on the encoder context are applied on top of it afterwards.
    const std::uint32_t wantedTag = ost.Encoder->codec_tag;
    const AVRational wantedAspect = ost.Encoder->sample_aspect_ratio;
    if (ff::avcodec_parameters_copy(out, in) < 0) {
        throw FFmpegException("av_mallocz fail");
    }
    if (in->codec_type == AVMEDIA_TYPE_VIDEO && wantedAspect.num > 0 && wantedAspect.den > 0) {
        // "aspect" on a copied stream changes only the stored aspect ratio, in the stream and
        // in its parameters alike (muxers refuse the two when they differ).
        out->sample_aspect_ratio = wantedAspect;
        ost.Stream->sample_aspect_ratio = wantedAspect;
    }
    // Keep the input's tag only where the output format maps it back to the same codec.
    const AVOutputFormat *format = OutputContext(ost.FileIndex)->oformat;
    // A tag set on the encoder wins. Otherwise the input's tag stays, unless the output format's
    // tag table maps it to a different codec while having a tag of its own for this codec. In that
    // case 0 lets the muxer pick its tag.
    if (wantedTag != 0) {
        out->codec_tag = wantedTag;
    } else if (format->codec_tag
        && ff::av_codec_get_id(format->codec_tag, in->codec_tag) != in->codec_id
        && ff::av_codec_get_tag(format->codec_tag, in->codec_id) != 0) {
        out->codec_tag = 0;
    }
    if (in->codec_type == AVMEDIA_TYPE_AUDIO
        && ((in->codec_id == AV_CODEC_ID_MP3 && in->block_align == 1)
            || in->codec_id == AV_CODEC_ID_AC3)) {
        out->block_align = 0;
    }
    if (in->codec_type == AVMEDIA_TYPE_VIDEO) {
        CopyDisplayMatrix(*ist.Stream, *ost.Stream);
    }
    // The copied stream's time base goes to both the stream and the encoder context.
    const AVRational timeBase = CopyTimeBase(ost, ist);
    ost.Stream->time_base = timeBase;
    ost.Encoder->time_base = timeBase;
}

// The time base of a copied stream: the input stream's, except for video into AVI, whose index
// holds one entry per tick: there a fine input time base (MPEG-TS, MP4) becomes one tick per
// frame.
AVRational TCustomFFmpeg::CopyTimeBase(const TOutputStream &ost, const TInputStream &ist) const
{
    // Example: MPEG-TS at 1/90000 (under 0.001 s) with 25 fps gives a frame of 1/25 = 0.04 s,
    // longer than one tick, so 1/25 is used. MP4 at 1/1000 is not under 0.001 and is kept. The
    // average frame rate is tried first, then the base frame rate. When neither is valid, the
    // input's time base stays.
    const AVRational streamBase = ist.Stream->time_base;
    const AVFormatContext *output = OutputContext(ost.FileIndex);
    if (ist.Stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO
        || std::string(output->oformat->name) != "avi") {
        return streamBase;
    }
    AVRational rate = ist.Stream->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) {
        rate = ist.Stream->r_frame_rate;
    }
    if (rate.num <= 0 || rate.den <= 0) {
        return streamBase;
    }
    const AVRational frame = av_inv_q(rate);
    if (av_q2d(frame) > av_q2d(streamBase) && av_q2d(streamBase) < 0.001) {
        AVRational reduced {};
        // av_reduce puts the frame duration in lowest terms, with both parts within INT32_MAX.
        ff::av_reduce(&reduced.num, &reduced.den, frame.num, frame.den, INT32_MAX);
        return reduced;
    }
    return streamBase;
}

// Prepares one encoded stream from its source. Video records its crop and size and builds its
// filter graph. Sound takes any unset format and rate from the decoder. Subtitles get their own
// encoder set-up. Both ends are then marked as needing their codec, and a pass-1 or pass-2 encoder
// gets its log.
void TCustomFFmpeg::SetupEncoding(TRun &run, TOutputStream &ost, TInputStream &ist)
{
    AVCodecContext *codec = ost.Encoder;
    AVCodecContext *input = ist.Decoder;
    switch (codec->codec_type) {
    case AVMEDIA_TYPE_VIDEO: {
        if (input->pix_fmt == AV_PIX_FMT_NONE) {
            throw FFmpegException("Video pixel format is unknown, stream cannot be encoded");
        }
        // Cropping is on when any band is nonzero. The Initial* values keep the set-up's bands and
        // the source size. Example: 1920x1080 with top and bottom bands of 4 gives a resample size
        // of 1920x1072.
        ost.VideoCrop
            = Options.CropTop || Options.CropBottom || Options.CropLeft || Options.CropRight;
        ost.TopBand = ost.InitialTopBand = Options.CropTop;
        ost.BottomBand = ost.InitialBottomBand = Options.CropBottom;
        ost.LeftBand = ost.InitialLeftBand = Options.CropLeft;
        ost.RightBand = ost.InitialRightBand = Options.CropRight;
        ost.InitialWidth = input->width;
        ost.InitialHeight = input->height;
        ost.ResampleWidth = input->width - Options.CropLeft - Options.CropRight;
        ost.ResampleHeight = input->height - Options.CropTop - Options.CropBottom;
        ost.ResamplePixFmt = input->pix_fmt;
        TurnUpright(ost, ist);
        if (ost.EncoderOwner) {
            // An encoder size left unset takes the cropped size, turned when the source is turned:
            // 1920x1072 turned a quarter becomes 1072x1920. Only the owner sets it, because joined
            // slots share the encoder.
            if (codec->width <= 0 || codec->height <= 0) {
                const bool swapped = SwapsSides(ost.Turn);
                codec->width = swapped ? ost.ResampleHeight : ost.ResampleWidth;
                codec->height = swapped ? ost.ResampleWidth : ost.ResampleHeight;
            }
            if (codec->pix_fmt == AV_PIX_FMT_NONE) {
                codec->pix_fmt = input->pix_fmt;
            }
        }
        // The graph is built from the decoder's own size, format and aspect. Any error from it is
        // thrown again with a prefix that names the filters.
        ost.Filtered.reset(ff::av_frame_alloc());
        try {
            ConfigureFilters(
                ost, ist, input->width, input->height, input->pix_fmt, input->sample_aspect_ratio);
        } catch (const FFmpegException &e) {
            throw FFmpegException(std::string("Error opening filters: ") + e.what());
        }
        break;
    }
    case AVMEDIA_TYPE_AUDIO:
        if (ost.EncoderOwner) {
            if (codec->sample_fmt == AV_SAMPLE_FMT_NONE) {
                codec->sample_fmt = input->sample_fmt;
            }
            // The time base becomes one tick per sample only when the rate comes from the input. A
            // rate set for the output keeps whatever time base was set with it.
            if (codec->sample_rate <= 0) {
                codec->sample_rate = input->sample_rate;
                codec->time_base = AVRational {1, codec->sample_rate};
            }
        }
        break;
    case AVMEDIA_TYPE_SUBTITLE:
        if (ost.EncoderOwner) {
            SetupSubtitleEncoding(run, ost, ist);
        }
        break;
    default:
        throw FFmpegException("invalid codec_type of output stream");
    }
    ost.EncodingNeeded = true;
    ist.DecodingNeeded = true;
    // The pass-log number is the stream's position in run.Ost, counted across all files.
    // OpenEncoders gives ChosenEncoder that same position, so both look up the same encoder.
    // Example: the third output stream uses "<prefix>-2.log".
    if (ost.EncoderOwner && (codec->flags & (AV_CODEC_FLAG_PASS1 | AV_CODEC_FLAG_PASS2))) {
        int number = 0;
        while (run.Ost[static_cast<std::size_t>(number)].get() != &ost) {
            ++number;
        }
        OpenPassLog(ost, number);
    }
}

// A source whose display matrix turns its pictures is turned upright by the graph: the
// encoded stream is upright and carries no turn of its own.
void TCustomFFmpeg::TurnUpright(TOutputStream &ost, const TInputStream &ist)
{
    // The turn is read from the input stream's display matrix. When the picture is turned, the
    // owner drops the output's "rotate" tag, because the graph already delivers upright pictures.
    ost.Turn = PictureTurnOf(*ist.Stream);
    if (ost.Turn == TPictureTurn::None) {
        return;
    }
    if (ost.EncoderOwner) {
        ff::av_dict_set(&ost.Stream->metadata, "rotate", nullptr, 0);
    }
    LogFormat(llInfo, "The pictures of input stream #%d.%d are %s to stand upright", ist.FileIndex,
        ist.Index, TurnDescription(ost.Turn));
}

// A subtitle encoder works in microseconds, on the picture size of its source (or of the
// video beside it), with the source's style header (text subtitles); text and bitmap
// subtitles cannot become each other.
void TCustomFFmpeg::SetupSubtitleEncoding(TRun &run, TOutputStream &ost, TInputStream &ist)
{
    AVCodecContext *codec = ost.Encoder;
    const AVCodecDescriptor *from = ff::avcodec_descriptor_get(ist.Stream->codecpar->codec_id);
    const AVCodecDescriptor *to = ff::avcodec_descriptor_get(codec->codec_id);
    const int kinds = AV_CODEC_PROP_TEXT_SUB | AV_CODEC_PROP_BITMAP_SUB;
    // Encoding is refused only when both descriptors are known, both declare a kind, and the kinds
    // differ. A codec that declares neither property passes.
    if (from && to && (from->props & kinds) && (to->props & kinds)
        && (from->props & kinds) != (to->props & kinds)) {
        throw FFmpegException(
            "Subtitle encoding currently only possible from text to text or bitmap to bitmap");
    }
    codec->time_base = AV_TIME_BASE_Q;
    // When the source subtitle stream has no size, the first video stream of the same input file
    // with a positive size lends its size. The encoder takes it only when its own size is unset.
    int width = ist.Stream->codecpar->width;
    int height = ist.Stream->codecpar->height;
    for (const auto &other : run.Ist) {
        const AVCodecParameters *p = other->Stream->codecpar;
        if ((width <= 0 || height <= 0) && other->FileIndex == ist.FileIndex
            && p->codec_type == AVMEDIA_TYPE_VIDEO) {
            width = p->width;
            height = p->height;
        }
    }
    if (codec->width <= 0 || codec->height <= 0) {
        codec->width = width;
        codec->height = height;
    }
    // The style header comes from the opened decoder.
    OpenDecoder(run, ist);
    // Opening the decoder here, before OpenDecoders runs, is harmless: OpenDecoder returns at once
    // for a decoder that is already open.
    if (ist.Decoder->subtitle_header && ist.Decoder->subtitle_header_size > 0
        && !codec->subtitle_header) {
        const int size = ist.Decoder->subtitle_header_size;
        // One extra zeroed byte is allocated, so the copied header ends in a zero byte. A header
        // the encoder already has is kept.
        codec->subtitle_header = static_cast<std::uint8_t *>(ff::av_mallocz(size + 1));
        if (!codec->subtitle_header) {
            throw FFmpegException("av_mallocz fail");
        }
        std::copy_n(ist.Decoder->subtitle_header, size, codec->subtitle_header);
        codec->subtitle_header_size = size;
    }
}

// Example: the prefix "ffmpeg2pass" and stream 2 give "ffmpeg2pass-2.log".
std::string PassLogName(const std::string &prefix, int stream)
{
    return prefix + "-" + std::to_string(stream) + ".log";
}

std::vector<std::string> PassLogFiles(const std::string &prefix, int stream)
{
    const std::string name = PassLogName(prefix, stream);
    // The log, its ".temp" file, the macroblock-tree file and that file's ".temp", in this order.
    return {name, name + ".temp", name + ".mbtree", name + ".mbtree.temp"};
}

void TCustomFFmpeg::OpenPassLog(TOutputStream &ost, int number)
{
    std::string name = PassLogName(
        Options.PassLogPrefix.empty() ? std::string("ffmpeg2pass") : Options.PassLogPrefix, number);
    // Names longer than 1023 characters are cut to 1023.
    if (name.size() > 1023) {
        name.resize(1023);
    }
    // libx264 keeps its statistics itself (and a macroblock-tree file beside them): it is
    // told the name, or it would write both into the working folder and read them back from
    // there, where two runs side by side would read each other's.
    const AVCodec *encoder = ChosenEncoder(ost, static_cast<std::size_t>(number));
    const bool ownStatistics = encoder && std::strcmp(encoder->name, "libx264") == 0;
    if (ownStatistics) {
        // The dictionary is taken out of its owner while it is set, because av_dict_set may
        // replace it, and is then handed back. AV_DICT_DONT_OVERWRITE keeps a "stats" the user
        // already gave.
        AVDictionary *options = ost.Setup->PrivateOptions.release();
        ff::av_dict_set(&options, "stats", name.c_str(), AV_DICT_DONT_OVERWRITE);
        ost.Setup->PrivateOptions.reset(options);
    }
    // If both pass flags are set, the pass-1 branch is taken. For pass 1 with libx264 nothing is
    // opened here. For any other encoder the log file is created empty for writing.
    if (ost.Encoder->flags & AV_CODEC_FLAG_PASS1) {
        if (ownStatistics) {
            return;
        }
        ost.LogFile.reset(std::fopen(name.c_str(), "wb"));
        if (!ost.LogFile) {
            throw FFmpegException("Cannot write log file " + name + " for pass-1 encoding");
        }
        return;
    }
    // Pass 2 reads the whole log into PassStats, and stats_in points at that string's buffer. The
    // string must stay unchanged while the encoder can read it, and the destructor detaches the
    // pointer again.
    std::ifstream file(name, std::ios::binary);
    if (!file) {
        throw FFmpegException(
            "Cannot read file: Error reading log file \"" + name + "\" for pass-2 encoding");
    }
    std::ostringstream text;
    text << file.rdbuf();
    ost.PassStats = text.str();
    ost.Encoder->stats_in = ost.PassStats.data();
}

// The encoder an output stream opens with: the one chosen by name, else the codec's default.
const AVCodec *TCustomFFmpeg::ChosenEncoder(const TOutputStream &ost, std::size_t index) const
{
    // An encoder chosen by name is used only when its codec id matches the stream's context.
    // Otherwise, or past the end of the list, the default encoder for the id is looked up, and
    // that lookup may return null.
    const AVCodecID id = ost.Encoder->codec_id;
    if (index < job_.OutputCodecs.size() && job_.OutputCodecs[index]
        && job_.OutputCodecs[index]->id == id) {
        return job_.OutputCodecs[index];
    }
    return ff::avcodec_find_encoder(id);
}

// Builds the whole video graph for one output stream. The order is: buffer source, optional
// deinterlacer, bitmap burn, crop, turn, scale or fit, the user's filters or a plain link,
// subtitle burn, then the sink set to the encoder's pixel format. It records the size and format
// the graph was built for. While the encoder is still closed, the owner's encoder takes the size,
// and in some cases the pixel aspect, that the sink reports.
void TCustomFFmpeg::ConfigureFilters(TOutputStream &ost, const TInputStream &ist, int width,
    int height, AVPixelFormat format, AVRational sampleAspect)
{
    // FFmpeg's own bound on a picture (as av_image_check_size has it): a damaged header can
    // claim any size, and the scaler given a larger one fails to set up and leaks what it
    // allocated on the way.
    const std::uint64_t area = (static_cast<std::uint64_t>(std::max(width, 0)) + 128)
        * (static_cast<std::uint64_t>(std::max(height, 0)) + 128);
    // Negative sizes count as 0. Example: 1920x1080 gives 2048 × 1208 = 2473984, far below INT_MAX
    // / 8 = 268435455.
    if (area >= static_cast<std::uint64_t>(INT_MAX / 8)) {
        throw FFmpegException(Format("Picture size %dx%d is invalid", width, height));
    }
    ost.Graph.reset(ff::avfilter_graph_alloc());
    AVFilterGraph *graph = ost.Graph.get();
    if (!graph) {
        throw FFmpegException("Error opening filters!");
    }
    std::int64_t swsFlags = Options.SwsFlags;
    // The sws_flags from the scaler options replace the run's flags and are stored back, so later
    // graphs of this run start from them. The graph's scale_sws_opts hands the same flags to any
    // scaler the graph inserts by itself.
    if (job_.ScalerOptions) {
        ff::av_opt_get_int(job_.ScalerOptions.get(), "sws_flags", 0, &swsFlags);
    }
    Options.SwsFlags = static_cast<int>(swsFlags);
    const std::string scalerOptions = Format("flags=0x%X", static_cast<unsigned>(swsFlags));
    graph->scale_sws_opts = ff::av_strdup(scalerOptions.c_str());

    CreateGraphEnds(ost, ist, width, height, format, sampleAspect);
    // Two chains are used. Deinterlacing comes before the bitmap burn, and the geometry continues
    // from whatever the burn leaves as its last filter. So burned-in bitmaps are cropped, turned
    // and scaled together with the picture.
    TFilterChain start(graph, ost.BufferSource);
    if (Options.Deinterlace) {
        start.Append("yadif", "", "deinterlace");
    }
    TFilterChain chain(graph, AppendBitmapBurn(ost, ist, start.Last(), width, height));
    AppendGeometry(chain, ost, width, height, sampleAspect, static_cast<unsigned>(swsFlags));
    // The subtitle burn, if any, sits just before the sink, so its text lands on the final-sized
    // frame, with the user's filters leading into it.
    LinkToSink(ost, chain.Last(), AppendSubtitleBurn(ost, ist, ost.BufferSink));
    if (const int configured = ff::avfilter_graph_config(graph, nullptr); configured < 0) {
        throw FFmpegException(FormatAvError("avfilter_graph_config", configured));
    }
    ost.GraphWidth = width;
    ost.GraphHeight = height;
    ost.GraphPixFmt = format;
    // While the encoder is closed, its size is set to what the graph produces. The sink's pixel
    // aspect is taken only when there are user filters or the shape is kept, because in those
    // cases the graph decides the aspect.
    if (ost.EncoderOwner && !ff::avcodec_is_open(ost.Encoder)) {
        ost.Encoder->width = ff::av_buffersink_get_w(ost.BufferSink);
        ost.Encoder->height = ff::av_buffersink_get_h(ost.BufferSink);
        const AVRational sinkSar = ff::av_buffersink_get_sample_aspect_ratio(ost.BufferSink);
        if (sinkSar.num > 0
            && (!Options.VideoFilters.empty() || ost.Setup->Shape == psKeepSource)) {
            ost.Encoder->sample_aspect_ratio = sinkSar;
            ost.Stream->sample_aspect_ratio = sinkSar;
        }
    }
}

// The graph's source (the decoded pictures) and sink (the encoder's pixel format).
void TCustomFFmpeg::CreateGraphEnds(TOutputStream &ost, const TInputStream &ist, int width,
    int height, AVPixelFormat format, AVRational sampleAspect)
{
    AVFilterGraph *graph = ost.Graph.get();
    const AVRational timeBase = ist.Stream->time_base;
    AVRational sar = sampleAspect;
    // An unknown or invalid pixel aspect is passed to the buffer source as 0/1.
    if (sar.num <= 0 || sar.den <= 0) {
        sar = AVRational {0, 1};
    }
    const std::string sourceArgs
        = Format("video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d", width, height,
            static_cast<int>(format), timeBase.num, timeBase.den, sar.num, sar.den);
    if (ff::avfilter_graph_create_filter(&ost.BufferSource, ff::avfilter_get_by_name("buffer"),
            "src", sourceArgs.c_str(), nullptr, graph)
            < 0
        || ff::avfilter_graph_create_filter(&ost.BufferSink, ff::avfilter_get_by_name("buffersink"),
               "out", nullptr, nullptr, graph)
            < 0) {
        throw FFmpegException("Error opening filters!");
    }
    // Only one int is passed, the encoder's format, so the sink accepts that format alone and the
    // graph converts the pictures to it. With no format set, the sink accepts any format.
    if (ost.Encoder->pix_fmt != AV_PIX_FMT_NONE) {
        const int formats[] = {ost.Encoder->pix_fmt, AV_PIX_FMT_NONE};
        ff::av_opt_set_bin(ost.BufferSink, "pix_fmts",
            reinterpret_cast<const std::uint8_t *>(formats), sizeof(int), AV_OPT_SEARCH_CHILDREN);
    }
}

// The user's filters ("vf") from the last built-in filter to `end` (the sink, or the burned-in
// subtitles before it), or a plain link.
void TCustomFFmpeg::LinkToSink(TOutputStream &ost, AVFilterContext *last, AVFilterContext *end)
{
    AVFilterGraph *graph = ost.Graph.get();
    // The user's filter text is parsed between two labelled ends: "in" is the open output of
    // `last`, and "out" is the open input of `end`. Both lists are freed whatever the parse
    // returned, and a failed allocation counts as ENOMEM.
    if (!Options.VideoFilters.empty()) {
        AVFilterInOut *outputs = ff::avfilter_inout_alloc();
        AVFilterInOut *inputs = ff::avfilter_inout_alloc();
        if (outputs && inputs) {
            outputs->name = ff::av_strdup("in");
            outputs->filter_ctx = last;
            inputs->name = ff::av_strdup("out");
            inputs->filter_ctx = end;
        }
        const int parsed = outputs && inputs ? ff::avfilter_graph_parse_ptr(
                               graph, Options.VideoFilters.c_str(), &inputs, &outputs, nullptr)
                                             : AVERROR(ENOMEM);
        ff::avfilter_inout_free(&inputs);
        ff::avfilter_inout_free(&outputs);
        if (parsed < 0) {
            throw FFmpegException(FormatAvError(Options.VideoFilters, parsed));
        }
    } else if (ff::avfilter_link(last, 0, end, 0) < 0) {
        throw FFmpegException("Error opening filters!");
    }
}

// libx264 says when its second pass cannot reach the size it was given (and goes on with
// another size): such an output is not what was asked for.
void TCustomFFmpeg::WatchRateControl(TRun &run, const AVCodecContext &codec, const AVCodec &encoder)
{
    // Only a pass-2 libx264 encoder is watched. Any other encoder adds no watch.
    if (!(codec.flags & AV_CODEC_FLAG_PASS2) || std::strcmp(encoder.name, "libx264") != 0) {
        return;
    }
    // The watch is kept in the run's list. Any line logged for this codec context that contains
    // "failed to converge" sets the run's atomic flag, which the callback captures by reference.
    std::atomic<bool> &failed = run.RateControlFailed;
    run.RateControlWatches.push_back(
        std::make_unique<TLogWatch>(&codec, [&failed](const std::string &message) {
            if (message.find("failed to converge") != std::string::npos) {
                failed = true;
            }
        }));
}

// Opens each needed encoder that this stream owns, in run.Ost order, then opens the bitstream
// filters. number is raised before any skip, so it stays the stream's position plus one, the same
// index SetupEncoding used for the pass log.
void TCustomFFmpeg::OpenEncoders(TRun &run)
{
    int number = 0;
    for (auto &ost : run.Ost) {
        ++number;
        if (!ost->EncodingNeeded || !ost->EncoderOwner) {
            continue;
        }
        AVCodecContext *codec = ost->Encoder;
        const AVCodec *encoder = ChosenEncoder(*ost, static_cast<std::size_t>(number - 1));
        const std::string type = MediaTypeName(codec->codec_type);
        if (!encoder) {
            DumpMapping(run);
            const std::string text
                = Format("Encoder (codec id %d) not found for output stream #%d.%d (%s)",
                    static_cast<int>(codec->codec_id), ost->FileIndex, ost->Index, type.c_str());
            Log(llError, text);
            throw FFmpegException(text);
        }
        // libx264 reads its statistics, and may find it cannot reach the size, as it opens.
        WatchRateControl(run, *codec, *encoder);
        // The private options are copied because avcodec_open2 removes the entries it uses.
        // Whatever is left over is freed afterwards, and PrivateOptions stays intact.
        AVDictionary *options = nullptr;
        ff::av_dict_copy(&options, ost->Setup->PrivateOptions.get(), 0);
        int result;
        {
            // Under the loader's codec lock, sharing threads, opening the encoder and recording it
            // as opened form one step against every other open that takes the lock. Only an
            // encoder that opened is recorded.
            std::lock_guard<std::mutex> codecLock(TFFmpegLoader::Instance().CodecLock());
            ShareCodecThreads(codec);
            result = ff::avcodec_open2(codec, encoder, &options);
            if (result >= 0) {
                openedEncoders_.push_back(codec);
            }
        }
        ff::av_dict_free(&options);
        if (result < 0) {
            DumpMapping(run);
            const std::string text = Format(
                "Error while opening encoder for output stream #%d.%d (%s) - maybe incorrect "
                "parameters such as bit_rate, rate, width or height. Please check error log "
                "message to find out more detail information.",
                ost->FileIndex, ost->Index, type.c_str());
            Log(llError, text);
            throw FFmpegException(text);
        }
        // The stream's parameters are taken from the encoder after opening, because opening fills
        // fields such as extradata. The stream also adopts the encoder's time base.
        stats_.ExtraSize += codec->extradata_size;
        if (ff::avcodec_parameters_from_context(ost->Stream->codecpar, codec) < 0) {
            throw FFmpegException("av_mallocz fail");
        }
        ost->Stream->time_base = codec->time_base;
    }
    OpenBitstreamFilters(run);
}

// Bitstream filters of every stream, now that the stream parameters are known.
void TCustomFFmpeg::OpenBitstreamFilters(TRun &run)
{
    // Each spec is either "name" or "name=options", with options written as "key=value:key=value".
    // A stream's filters form a chain: the first takes the stream's parameters, each later one
    // takes the previous filter's output, and the last one's output becomes the stream's
    // parameters. Example: "h264_mp4toannexb" has no options.
    for (auto &ost : run.Ost) {
        for (const std::string &spec : ost->Setup->BitstreamFilters) {
            const std::string name = Trim(spec.substr(0, spec.find('=')));
            const AVBitStreamFilter *kind = ff::av_bsf_get_by_name(name.c_str());
            AVBSFContext *filter = nullptr;
            if (!kind || ff::av_bsf_alloc(kind, &filter) < 0) {
                throw FFmpegException("Unknown bitstream filter " + spec);
            }
            ost->Filters.emplace_back(filter);
            // The new context is already in the list here, so the filter before it sits at size()
            // - 2.
            const AVCodecParameters *parameters = ost->Filters.size() == 1
                ? ost->Stream->codecpar
                : ost->Filters[ost->Filters.size() - 2]->par_out;
            ff::avcodec_parameters_copy(filter->par_in, parameters);
            filter->time_base_in = ost->Stream->time_base;
            if (const auto equals = spec.find('='); equals != std::string::npos) {
                ff::av_set_options_string(filter->priv_data, spec.c_str() + equals + 1, "=", ":");
            }
            if (ff::av_bsf_init(filter) < 0) {
                throw FFmpegException("Unknown bitstream filter " + spec);
            }
        }
        if (!ost->Filters.empty()) {
            ff::avcodec_parameters_copy(ost->Stream->codecpar, ost->Filters.back()->par_out);
        }
    }
}

// Decoders are opened before the clocks are set and before the thread choice, which considers only
// decoders that opened.
void TCustomFFmpeg::OpenDecoders(TRun &run)
{
    for (auto &ist : run.Ist) {
        if (ist->DecodingNeeded) {
            OpenDecoder(run, *ist);
        }
    }
    InitInputClocks(run);
    ChooseDecodeThreads(run);
}

// With a core to spare, pictures decode on a thread of their own while this one filters,
// encodes and writes: the decoder is the costliest step of most conversions. Sound decodes
// here (it is cheap), and so does everything when the cores are shared among runs already.
void TCustomFFmpeg::ChooseDecodeThreads(TRun &run)
{
    if (CoreShare() < 2 || !PicturesMayLagTheReading(run)) {
        return;
    }
    for (auto &ist : run.Ist) {
        // A stream decodes on its own thread only when its decoder and its stream are both video
        // and its decoder is open. Every other stream is marked false.
        ist->DecodesOffThread = ist->DecodingNeeded
            && ist->Decoder->codec_type == AVMEDIA_TYPE_VIDEO
            && ist->Stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO
            && ff::avcodec_is_open(ist->Decoder);
    }
}

// With a decode thread the pictures come out up to a dozen packets after they were read. The
// run decides by the pictures' times and counts where it ends at the first input's end
// ("shortest"), at a frame limit, or fails at the first damaged packet ("xerror"), and where
// a stream's clock is another stream's (a sync map): those runs decode here, as do all with
// VIDMARN_DECODE_THREAD=0.
bool TCustomFFmpeg::PicturesMayLagTheReading(const TRun &run) const
{
    // Any value that starts with '0' turns the decode thread off. Other values leave the choice to
    // the checks below.
    if (const char *wanted = std::getenv("VIDMARN_DECODE_THREAD"); wanted && *wanted == '0') {
        return false;
    }
    if (Options.Shortest || Options.ExitOnError) {
        return false;
    }
    // A frame limit on any output kind keeps decoding on this thread.
    for (const TMediaKind kind : kOutputKinds) {
        if (Options.Kind[kind].MaxFrames != kNoFrameLimit) {
            return false;
        }
    }
    // An output whose sync stream is not its own source counts as a sync map.
    for (const auto &ost : run.Ost) {
        if (ost->SyncIst
            && ost->SyncIst != run.Ist[static_cast<std::size_t>(ost->SourceIndex)].get()) {
            return false;
        }
    }
    return true;
}

// Opens a stream's decoder only once. An open decoder returns at once, which lets subtitle set-up
// open its decoder early and OpenDecoders skip it later. A decoder named for the stream on its
// input file is preferred over the default for the codec id. The packet time base is set to the
// stream's time base before opening.
void TCustomFFmpeg::OpenDecoder(TRun &run, TInputStream &input)
{
    if (ff::avcodec_is_open(input.Decoder)) {
        return;
    }
    TInputStream *ist = &input;
    {
        const TInputFile &file = *job_.InputFiles[static_cast<std::size_t>(ist->FileIndex)];
        const AVCodec *decoder = file.StreamDecoders[static_cast<std::size_t>(ist->Index)];
        if (!decoder) {
            decoder = ff::avcodec_find_decoder(ist->Decoder->codec_id);
        }
        const std::string type = MediaTypeName(ist->Decoder->codec_type);
        if (!decoder) {
            DumpMapping(run);
            const std::string text = Format(
                "Decoder (codec id %d) not found for input stream #%d.%d (%s)",
                static_cast<int>(ist->Decoder->codec_id), ist->FileIndex, ist->Index, type.c_str());
            Log(llError, text);
            throw FFmpegException(text);
        }
        ist->Decoder->pkt_timebase = ist->Stream->time_base;
        int result;
        {
            // The same codec lock as for encoders makes thread sharing, opening and recording one
            // step. Only a decoder that opened is recorded.
            std::lock_guard<std::mutex> codecLock(TFFmpegLoader::Instance().CodecLock());
            ShareCodecThreads(ist->Decoder);
            result = ff::avcodec_open2(ist->Decoder, decoder, nullptr);
            if (result >= 0) {
                openedDecoders_.push_back(ist->Decoder);
            }
        }
        if (result < 0) {
            const std::string text
                = Format("Error while opening decoder for input stream #%d.%d (%s)", ist->FileIndex,
                    ist->Index, type.c_str());
            Log(llError, text);
            throw FFmpegException(text);
        }
    }
}

// Each stream's clock starts below zero by the decoder's delay: has_b_frames frame durations, in
// µs. Example: 25/1 fps with has_b_frames 2 gives -llround(2 × 1000000 × 1 / 25) = -80000. A rate
// with a zero numerator starts the clock at 0. NextPts starts unknown.
void TCustomFFmpeg::InitInputClocks(TRun &run)
{
    for (auto &ist : run.Ist) {
        const AVRational rate = ist->Stream->avg_frame_rate;
        ist->Pts = rate.num
            ? -std::llround(ist->Decoder->has_b_frames * 1000000.0 * rate.den / rate.num)
            : 0;
        ist->NextPts = AV_NOPTS_VALUE;
        ist->IsStart = true;
    }
}

// Each map copies one input file's tags into one output file's tags. Both indices are checked
// before any copy. With AV_DICT_DONT_OVERWRITE, when two maps feed one output, the earlier map's
// values win on shared keys.
void TCustomFFmpeg::CopyMetadataMaps()
{
    for (const TMetaDataMap &map : job_.MetaDataMaps) {
        if (map.OutFile < 0 || map.OutFile >= OutputFileCount()) {
            throw FFmpegException(Format("Invalid output file index %d map_meta_data(%d,%d)",
                map.OutFile, map.OutFile, map.InFile));
        }
        if (map.InFile < 0 || map.InFile >= InputFileCount()) {
            throw FFmpegException(Format("Invalid input file index %d map_meta_data(%d,%d)",
                map.InFile, map.OutFile, map.InFile));
        }
        ff::av_dict_copy(&OutputContext(map.OutFile)->metadata, InputContext(map.InFile)->metadata,
            AV_DICT_DONT_OVERWRITE);
    }
}

void TCustomFFmpeg::CopySourceMetadata()
{
    // Without maps, input 0's tags go to every output, or only to slot 0 in join mode. With maps,
    // or with no input file, nothing is copied here.
    if (!job_.MetaDataMaps.empty() || InputFileCount() == 0) {
        return;
    }
    // What describes the source file rather than its content: its length and the program
    // that wrote it.
    static const char *const kLeftOut[]
        = {"duration", "encoder", "company_name", "product_name", "product_version"};
    const AVDictionary *source = InputContext(0)->metadata;
    for (int out = 0; out < OutputFileCount(); ++out) {
        if (job_.JoinMode && out > 0) {
            break;
        }
        AVDictionary **target = &OutputContext(out)->metadata;
        const AVDictionaryEntry *tag = nullptr;
        while ((tag = ff::av_dict_get(source, "", tag, AV_DICT_IGNORE_SUFFIX))) {
            // Keys are compared without regard to case, so "Encoder" or "DURATION" are left out
            // too. Tags the output already has are kept.
            const bool leftOut = std::any_of(std::begin(kLeftOut), std::end(kLeftOut),
                [tag](const char *key) { return ::strcasecmp(tag->key, key) == 0; });
            if (!leftOut) {
                ff::av_dict_set(target, tag->key, tag->value, AV_DICT_DONT_OVERWRITE);
            }
        }
    }
}

// Appends every input's chapters to each output, or only to slot 0 in join mode. Chapters are
// shifted by the start time less the input's timestamp offset and cut to the recording time, all
// in the chapter's own time base.
void TCustomFFmpeg::CopyChapters()
{
    for (int in = 0; in < InputFileCount(); ++in) {
        const AVFormatContext *input = InputContext(in);
        if (input->nb_chapters == 0) {
            continue;
        }
        for (int out = 0; out < OutputFileCount(); ++out) {
            if (job_.JoinMode && out > 0) {
                break;
            }
            AVFormatContext *output = OutputContext(out);
            for (unsigned c = 0; c < input->nb_chapters; ++c) {
                const AVChapter *chapter = input->chapters[c];
                // Example with time base 1/1000, a start of 10 s, an offset of 0 and a recording
                // time of 30 s: the offset is 10000 and the limit 30000. A chapter from 0 to 5000
                // ends earlier and is skipped. One from 8000 to 20000 becomes 0 to 10000. One
                // starting after 40000 stops the loop.
                const std::int64_t offset = ff::av_rescale_q(
                    Options.StartTime - job_.InputTsOffsets[static_cast<std::size_t>(in)],
                    AV_TIME_BASE_Q, chapter->time_base);
                const std::int64_t limit = Options.RecordingTime == kUnlimitedTime
                    ? INT64_MAX
                    : ff::av_rescale_q(Options.RecordingTime, AV_TIME_BASE_Q, chapter->time_base);
                if (chapter->end < offset) {
                    continue;
                }
                // Once a chapter starts past the limit, the chapters after it in the input's list
                // are not looked at.
                if (limit != INT64_MAX && chapter->start > limit + offset) {
                    break;
                }
                // The chapter is held in TChapterPtr until it is stored, and is released only
                // after the list has grown.
                TChapterPtr copy(static_cast<AVChapter *>(ff::av_mallocz(sizeof(AVChapter))));
                if (!copy) {
                    throw FFmpegException("av_mallocz fail");
                }
                // A failed grow leaves the list as it was; a grown one is taken at once.
                auto **grown = static_cast<AVChapter **>(ff::av_realloc_array(
                    output->chapters, output->nb_chapters + 1, sizeof(AVChapter *)));
                if (!grown) {
                    throw FFmpegException("av_realloc fail");
                }
                output->chapters = grown;
                copy->id = chapter->id;
                copy->time_base = chapter->time_base;
                copy->start = std::max<std::int64_t>(0, chapter->start - offset);
                copy->end = std::min(limit, chapter->end - offset);
                ff::av_dict_copy(&copy->metadata, chapter->metadata, 0);
                output->chapters[output->nb_chapters++] = copy.release();
            }
        }
    }
}

// Writes each output's header, only slot 0's in join mode, and dumps the mapping before throwing
// on a failure. When every written output uses the "rtp" format, one SDP covering all outputs is
// logged with its trailing line breaks removed.
void TCustomFFmpeg::WriteHeaders(TRun &run)
{
    bool allRtp = true;
    for (int i = 0; i < OutputFileCount(); ++i) {
        if (job_.JoinMode && i > 0) {
            break;
        }
        AVFormatContext *output = OutputContext(i);
        if (ff::avformat_write_header(output, nullptr) < 0) {
            DumpMapping(run);
            const std::string text = Format(
                "Could not write header for output file #%d (incorrect codec parameters ?)", i);
            Log(llError, text);
            throw FFmpegException(text);
        }
        allRtp = allRtp && std::string(output->oformat->name) == "rtp";
    }
    if (allRtp) {
        std::vector<AVFormatContext *> outputs;
        for (int i = 0; i < OutputFileCount(); ++i) {
            outputs.push_back(OutputContext(i));
        }
        char sdp[2048] = {};
        // The SDP is written into a zeroed 2048-byte buffer, and the text is read up to its first
        // zero byte.
        ff::av_sdp_create(outputs.data(), static_cast<int>(outputs.size()), sdp, sizeof sdp);
        std::string text = sdp;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
            text.pop_back();
        }
        Log(llInfo, "SDP:\r\n" + text);
    }
}

// Dumps each output's format, only slot 0's in join mode. Then, unless verbosity is below zero, it
// logs one line per output stream naming its source, plus its sync stream when that differs. In
// join mode every stream is shown as going to file 0.
void TCustomFFmpeg::DumpMapping(TRun &run)
{
    for (int i = 0; i < OutputFileCount(); ++i) {
        if (job_.JoinMode && i > 0) {
            break;
        }
        ff::av_dump_format(OutputContext(i), i, OutputContext(i)->url, 1);
    }
    if (Options.Verbose < 0) {
        return;
    }
    Log(llVerbose, "Stream mapping:");
    for (const auto &ost : run.Ost) {
        const TInputStream &source = *run.Ist[static_cast<std::size_t>(ost->SourceIndex)];
        const std::string type = MediaTypeName(ost->Encoder->codec_type);
        Log(llVerbose,
            Format("  Stream #%d.%d -> #%d.%d (%s)", source.FileIndex, source.Index,
                job_.JoinMode ? 0 : ost->FileIndex, ost->Index, type.c_str()));
        if (ost->SyncIst != &source) {
            Log(llVerbose,
                Format(" [sync #%d.%d (%s)]", ost->SyncIst->FileIndex, ost->SyncIst->Index,
                    type.c_str()));
        }
    }
}

} // namespace vm
