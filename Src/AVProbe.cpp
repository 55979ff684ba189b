/*
 * Reads what an FFmpeg demuxer context holds and turns it into records and a CR LF text report.
 * LoadFile opens and probes a file that the probe then owns through owned_, while AttachContext
 * only borrows a context. Both end in Refresh, which caches the size, the stream counts and the
 * first stream of each kind. Every public query first passes Loaded, which logs and stores an
 * error when context_ is null. Per-stream queries resolve index −1 to the cached first stream
 * through StreamOfQuery. FileInfoText builds its report from the same queries, listing streams
 * under their programs first and the remaining streams after.
 */
#include "AVProbe.h"

#include "AvPtr.h"
#include "FFmpeg/PictureGeometry.h"
#include "FFmpegErrors.h"
#include "FFmpegLoader/TFFmpegLoader.h"
#include "FFmpegLogger/TFFLogger.h"
#include "MainThread.h"
#include "MediaText.h"
#include "TextFormat.h"
#include "TimeText.h"
#include "UnicodeProtocol/UnicodeProtocol.h"

#include <strings.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

namespace vm {

namespace {

// Loaded logs this as a warning and leaves it in lastError_ whenever a query runs with no context.
constexpr const char *kNotLoaded = "file not loaded.";

// The value of a metadata key (exact key, any case), empty when absent.
std::string Tag(const AVDictionary *metadata, const char *key)
{
    // A null dictionary yields no entry; with flags 0 the key must match whole, though not in
    // case.
    const AVDictionaryEntry *entry = ff::av_dict_get(metadata, key, nullptr, 0);
    return entry ? entry->value : "";
}

// The shown name of a stored metadata key: ID3 frame names become generic ones.
const char *ShownKey(const char *key)
{
    // Four-letter ID3v2.3/2.4 frame ids and three-letter ID3v2.2 ones map to the same generic
    // name, e.g. TT2 and TIT2 both show as title.
    static const std::pair<const char *, const char *> kKeys[] = {
        {"TALB", "album"},
        {"TAL", "album"},
        {"TCOM", "composer"},
        {"TCON", "genre"},
        {"TCO", "genre"},
        {"TCOP", "copyright"},
        {"TDRL", "date"},
        {"TENC", "encoder"},
        {"TEN", "encoder"},
        {"TIT2", "title"},
        {"TT2", "title"},
        {"TLAN", "language"},
        {"TPE1", "artist"},
        {"TP1", "artist"},
        {"TPOS", "disc"},
        {"TPUB", "publisher"},
        {"TRCK", "track"},
        {"TRK", "track"},
        {"TSOA", "albumsort"},
        {"TSOP", "authorsort"},
        {"TSOT", "titlesort"},
        {"TYER", "year"},
    };
    // A linear scan with case-sensitive strcmp: a key already in lower case, such as title,
    // matches nothing and is returned unchanged.
    for (const auto &[stored, shown] : kKeys) {
        if (std::strcmp(stored, key) == 0) {
            return shown;
        }
    }
    return key;
}

// The metadata lines of a container, program or stream (nothing when only "language").
void AppendMetadata(
    std::vector<std::string> &lines, const AVDictionary *metadata, const std::string &prefix)
{
    const int count = ff::av_dict_count(metadata);
    // The language already appears in the stream line, so a dictionary holding only that tag
    // prints no Metadata header; a count of 0 also covers a null dictionary.
    if (count == 0 || (count == 1 && ff::av_dict_get(metadata, "language", nullptr, 0))) {
        return;
    }
    lines.push_back(prefix + "Metadata:");
    const AVDictionaryEntry *entry = nullptr;
    // An empty key with AV_DICT_IGNORE_SUFFIX matches every entry, and passing the previous entry
    // continues after it, so the loop walks the whole dictionary in stored order.
    while ((entry = ff::av_dict_get(metadata, "", entry, AV_DICT_IGNORE_SUFFIX))) {
        // Language is skipped here too, so a dictionary with language and one other key prints
        // only that other key.
        if (std::strcmp(entry->key, "language") != 0) {
            // After the prefix and two spaces the key is left-aligned in 16 columns, then the
            // value follows.
            lines.push_back(
                Format("%s  %-16s: %s", prefix.c_str(), ShownKey(entry->key), entry->value));
        }
    }
}

// ", %3.2f tbr" and the like.
std::string FormatRate(double value, const char *suffix)
{
    // The rate is rounded to hundredths so that the case is chosen on whole numbers: 29.97 gives
    // 2997, not a multiple of 100, so ", 29.97 fps"; 25.0 gives 2500, so ", 25 fps"; 90000 gives
    // 9000000, a multiple of 100000, so ", 90k tbn".
    const long long v = std::llround(value * 100);
    if (v % 100 != 0) {
        return Format(", %3.2f %s", value, suffix);
    }
    if (v % 100000 != 0) {
        return Format(", %1.0f %s", value, suffix);
    }
    return Format(", %1.0fk %s", value / 1000, suffix);
}

std::string SecondsText(std::int64_t us)
{
    // Splits microseconds into whole seconds and a six-digit zero-padded fraction: 1500000 gives
    // "1.500000", and 42 gives "0.000042".
    return Format("%d.%.6d", static_cast<int>(us / 1000000), static_cast<int>(us % 1000000));
}

TCodecContextPtr CodecOf(const AVStream *stream)
{
    // Built fresh for each query and freed when the caller's pointer goes out of scope; it is null
    // only when allocation fails.
    TCodecContextPtr codec(ff::avcodec_alloc_context3(nullptr));
    if (codec) {
        ff::avcodec_parameters_to_context(codec.get(), stream->codecpar);
    }
    return codec;
}

// A stream time base with a zero denominator is repaired in place.
void RepairTimeBase(AVStream *stream)
{
    // The rescales and the gcd reduction divide by this denominator. A time base of 0/0 becomes
    // 0/1, and n/0 becomes n/n, a unit time base.
    if (stream->time_base.den == 0) {
        stream->time_base.den = stream->time_base.num != 0 ? stream->time_base.num : 1;
    }
}

} // namespace

TCustomAVProbe::TCustomAVProbe(std::string name) : name_(std::move(name)) { }

TCustomAVProbe::~TCustomAVProbe()
{
    // The null function pointer tells that the loader's function table has been emptied; in every
    // other case owned_'s deleter closes the file as usual.
    if (owned_ && !ff::avformat_close_input) {
        // The libraries are gone: nothing can close the file any more.
        static_cast<void>(owned_.release());
    }
}

void TCustomAVProbe::CheckLibraries()
{
    const TFFmpegLoader &loader = TFFmpegLoader::Instance();
    // The libraries are checked in this fixed order, and the first missing one ends the check, so
    // one call raises at most one message.
    const std::pair<TLibraryId, const char *> kNeeded[] = {
        {liAvCodec, "LibAVCodec not loaded."},
        {liAvFormat, "LibAVFormat not loaded."},
        {liAvUtil, "LibAVUtil not loaded."},
        {liSwScale, "LibSwScale not loaded."},
    };
    for (const auto &[id, text] : kNeeded) {
        if (!loader.IsLoaded(id)) {
            throw FFmpegException(text);
        }
    }
}

void TCustomAVProbe::ReportError(int ffmpegLevel, const std::string &message)
{
    // The log level is mapped from FFmpeg's scale to the logger's, and this probe is named as the
    // sender.
    FFLogger().ReportMessage(this, LogLevelOfFFmpeg(ffmpegLevel), message);
    lastError_ = message;
}

bool TCustomAVProbe::LoadFile(const std::string &fileName, const std::string &formatName)
{
    // A missing library throws before anything changes. After that, any file already open is
    // closed, so a failure below never leaves the old file in place.
    CheckLibraries();
    CloseFile();
    const AVInputFormat *format = nullptr;
    if (!formatName.empty()) {
        // A named format skips content probing. An unknown name fails without logging; only
        // lastError_ is set.
        format = ff::av_find_input_format(formatName.c_str());
        if (!format) {
            lastError_ = "Unknown input format: " + formatName;
            return false;
        }
    }
    AVFormatContext *context = ff::avformat_alloc_context();
    if (!context) {
        // The out-of-memory code is formatted with the file name, in the same style as open
        // errors.
        lastError_ = FormatAvError(fileName, AVERROR(ENOMEM));
        return false;
    }
    // Non-blocking I/O asks demuxers not to wait on input that is not yet available.
    context->flags |= AVFMT_FLAG_NONBLOCK;
    const int opened = OpenInputFile(&context, ToFFmpegName(fileName), format, nullptr);
    if (opened < 0) {
        ReportError(AV_LOG_ERROR, FormatAvError(fileName, opened));
        CloseFile();
        return false;
    }
    // Ownership is taken only after a successful open; from here on, CloseFile frees the context
    // through owned_.
    owned_.reset(context);
    context_ = context;
    int probed;
    {
        // Probing stream info opens decoders, so it runs under the loader's codec lock. The inner
        // scope releases the lock as soon as probing ends.
        TMainThreadLockGuard codecLock(TFFmpegLoader::Instance().CodecLock());
        probed = ff::avformat_find_stream_info(context_, nullptr);
    }
    if (probed < 0) {
        // The file is closed again, so every false return from LoadFile leaves the probe empty.
        lastError_ = fileName + ": could not find codec parameters";
        CloseFile();
        return false;
    }
    Refresh();
    // Set last: each failure path above ends in CloseFile, which clears it.
    forcedFormat_ = formatName;
    return true;
}

void TCustomAVProbe::CloseFile()
{
    // context_ is cleared before owned_ is reset, so it never points at a freed context. An
    // attached context is forgotten here, not closed.
    forcedFormat_.clear();
    context_ = nullptr;
    owned_.reset();
    // With no context, Refresh sets every cached count and index back to −1.
    Refresh();
}

TInputContextPtr TCustomAVProbe::TakeFile()
{
    // owned_ is moved out first, so the CloseFile below finds nothing to free but still clears
    // context_ and the counts. For an attached context this returns null and still detaches.
    TInputContextPtr file = std::move(owned_);
    CloseFile();
    return file;
}

void TCustomAVProbe::AttachContext(AVFormatContext *context)
{
    // As in LoadFile, a missing library throws before the current file is closed.
    CheckLibraries();
    CloseFile();
    // The context is borrowed: owned_ stays empty, so neither CloseFile nor the destructor closes
    // it.
    context_ = context;
    Refresh();
}

void TCustomAVProbe::Refresh()
{
    // Every cached field goes back to −1 first, so a probe without a context reports −1 for all of
    // them.
    fileSize_ = -1;
    streamCount_ = programCount_ = -1;
    audioStreamCount_ = videoStreamCount_ = subtitleStreamCount_ = -1;
    firstAudioStream_ = firstVideoStream_ = firstSubtitleStream_ = -1;
    if (!context_) {
        return;
    }
    // avio_size can be zero or negative for pipes and network streams, and a context without pb
    // gets −1.
    const std::int64_t contextSize = context_->pb ? ff::avio_size(context_->pb) : -1;
    if (contextSize > 0) {
        fileSize_ = contextSize;
    } else {
        // Falls back to stat on the URL turned back into a plain name. Only a regular file counts,
        // so a device or FIFO keeps avio's zero or negative size.
        const std::string name = context_->url ? FromFFmpegName(context_->url) : "";
        struct stat st
        {
        };
        if (!name.empty() && ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            fileSize_ = st.st_size;
        } else {
            fileSize_ = contextSize;
        }
    }
    streamCount_ = static_cast<int>(context_->nb_streams);
    programCount_ = static_cast<int>(context_->nb_programs);
    // The first-stream fields stay −1 for any kind that has no stream.
    audioStreamCount_ = videoStreamCount_ = subtitleStreamCount_ = 0;
    for (int i = 0; i < streamCount_; ++i) {
        switch (context_->streams[i]->codecpar->codec_type) {
        case AVMEDIA_TYPE_VIDEO:
            // The post-increment compares the count from before this stream. For streams [audio,
            // video, audio], firstAudioStream_ becomes 0 and firstVideoStream_ becomes 1; the
            // second audio stream leaves the index at 0 while the count reaches 2.
            firstVideoStream_ = videoStreamCount_++ == 0 ? i : firstVideoStream_;
            break;
        case AVMEDIA_TYPE_AUDIO:
            firstAudioStream_ = audioStreamCount_++ == 0 ? i : firstAudioStream_;
            break;
        case AVMEDIA_TYPE_SUBTITLE:
            firstSubtitleStream_ = subtitleStreamCount_++ == 0 ? i : firstSubtitleStream_;
            break;
        // Data, attachment and other streams count toward streamCount_ only.
        default:
            break;
        }
    }
}

bool TCustomAVProbe::Loaded()
{
    if (!context_) {
        // Every query goes through here, so each call without a file logs a warning and overwrites
        // lastError_.
        ReportError(AV_LOG_WARNING, kNotLoaded);
        return false;
    }
    return true;
}

void TCustomAVProbe::GetFileStreamInfo(TFileStreamInfo &info)
{
    // The record is reset to its −1 defaults first, so a missing file leaves those values rather
    // than stale ones.
    info = TFileStreamInfo {};
    if (!Loaded()) {
        return;
    }
    const AVDictionary *metadata = context_->metadata;
    // Times stay in AV_TIME_BASE units, which are microseconds; FFmpeg's missing-value marker
    // becomes −1.
    info.StartTime = context_->start_time == AV_NOPTS_VALUE ? -1 : context_->start_time;
    info.Duration = context_->duration == AV_NOPTS_VALUE ? -1 : context_->duration;
    // FFmpeg's 64-bit bit rate is narrowed to 32 bits; FileInfoText treats anything below 1 as
    // unknown.
    info.BitRate = static_cast<std::int32_t>(context_->bit_rate);
    // This is zero, not −1, when there is no creation time or it fails to parse; FileInfoText
    // prints the stamp only when it is positive.
    info.TimeStamp = 0;
    if (const std::string created = Tag(metadata, "creation_time"); !created.empty()) {
        std::int64_t us = 0;
        // With duration flag 0, av_parse_time reads a date as microseconds since the epoch, and
        // integer division drops the fraction: 3500000 becomes 3.
        if (ff::av_parse_time(&us, created.c_str(), 0) >= 0) {
            info.TimeStamp = us / 1000000;
        }
    }
    // A year tag wins over date. atoi reads only leading digits, so a date that starts with four
    // digits and a dash gives those digits, and a missing tag gives 0.
    std::string year = Tag(metadata, "year");
    if (year.empty()) {
        year = Tag(metadata, "date");
    }
    info.Year = std::atoi(year.c_str());
    // A track tag such as "3/12" gives 3, because atoi stops at the slash.
    info.Track = std::atoi(Tag(metadata, "track").c_str());
    info.Title = Tag(metadata, "title");
    info.Author = Tag(metadata, "author");
    if (info.Author.empty()) {
        info.Author = Tag(metadata, "artist");
    }
    info.Copyright = Tag(metadata, "copyright");
    info.Comment = Tag(metadata, "comment");
    info.Album = Tag(metadata, "album");
    info.Genre = Tag(metadata, "genre");
}

int TCustomAVProbe::StreamOfQuery(int index, int first, int type, const char *kind)
{
    // A negative index means the first stream of the kind. first is −1 when Refresh found none,
    // and the call then fails with a message such as "no audio stream.".
    if (index < 0) {
        index = first;
        if (index < 0) {
            ReportError(AV_LOG_ERROR, Format("no %s stream.", kind));
            return -1;
        }
    }
    // The index is not negative here; the upper bound is the count cached by Refresh.
    if (index >= streamCount_) {
        ReportError(AV_LOG_ERROR, Format("stream index #%d is invalid.", index));
        return -1;
    }
    // An explicit index must name a stream of the requested kind, so asking for audio info with a
    // video stream's index fails.
    if (context_->streams[index]->codecpar->codec_type != type) {
        ReportError(AV_LOG_ERROR, Format("stream #%d is not %s stream.", index, kind));
        return -1;
    }
    return index;
}

namespace {

// A stream's title: its "title" tag, else the handler name an MP4 or MOV track carries unless
// it is one of the muxers' stock names.
std::string TrackTitle(const AVStream *stream)
{
    std::string title = Tag(stream->metadata, "title");
    if (!title.empty()) {
        return title;
    }
    // Some muxers write these stock names for every track whatever it holds; such a name says
    // nothing about the track and is dropped.
    static const char *const kStockHandlers[] = {"SoundHandler", "VideoHandler", "SubtitleHandler",
        "Core Media Audio", "Core Media Video", "Core Media Text",
        "ISO Media file produced by "
        "Google Inc."};
    // Without a handler_name tag this is empty, which matches no stock name, so the result is
    // empty.
    title = Tag(stream->metadata, "handler_name");
    for (const char *stock : kStockHandlers) {
        if (title == stock) {
            return {};
        }
    }
    return title;
}

// The fields audio and video records share.
template<typename TInfo> void FillCommon(AVStream *stream, const AVCodecContext *codec, TInfo &info)
{
    // Repaired before the rescales below, which divide by the time base's denominator.
    RepairTimeBase(stream);
    info.Language = Tag(stream->metadata, "language");
    info.CodecName = DescribeCodec(codec, false);
    // The raw values keep the stream's own units, AV_NOPTS_VALUE included.
    info.RawStartTime = stream->start_time;
    info.RawDuration = stream->duration;
    // Rescaled to microseconds: a start of 90000 in a 1/90000 time base gives 1000000.
    info.StartTime = stream->start_time == AV_NOPTS_VALUE
        ? -1
        : ff::av_rescale_q(stream->start_time, stream->time_base, AV_TIME_BASE_Q);
    info.Duration = stream->duration == AV_NOPTS_VALUE
        ? -1
        : ff::av_rescale_q(stream->duration, stream->time_base, AV_TIME_BASE_Q);
    // The bit rate comes from the stream's codec parameters copied by CodecOf, not from the
    // container.
    info.BitRate = static_cast<std::int32_t>(codec->bit_rate);
}

} // namespace

bool TCustomAVProbe::GetAudioStreamInfo(int index, TAudioStreamInfo &info)
{
    // Reset first, so a false return leaves the defaults in every field.
    info = TAudioStreamInfo {};
    if (!Loaded()) {
        return false;
    }
    index = StreamOfQuery(index, firstAudioStream_, AVMEDIA_TYPE_AUDIO, "audio");
    if (index < 0) {
        return false;
    }
    AVStream *stream = context_->streams[index];
    // A throwaway codec context lets FillCommon and the fields below read the stream's parameters
    // as an AVCodecContext.
    const TCodecContextPtr codec = CodecOf(stream);
    FillCommon(stream, codec.get(), info);
    info.Title = TrackTitle(stream);
    info.Channels = codec->ch_layout.nb_channels;
    info.SampleRate = codec->sample_rate;
    info.SampleFormat = codec->sample_fmt;
    return true;
}

bool TCustomAVProbe::GetVideoStreamInfo(int index, TVideoStreamInfo &info)
{
    info = TVideoStreamInfo {};
    if (!Loaded()) {
        return false;
    }
    index = StreamOfQuery(index, firstVideoStream_, AVMEDIA_TYPE_VIDEO, "video");
    if (index < 0) {
        return false;
    }
    AVStream *stream = context_->streams[index];
    const TCodecContextPtr codec = CodecOf(stream);
    FillCommon(stream, codec.get(), info);
    info.Height = codec->height;
    info.Width = codec->width;
    const AVRational sar = codec->sample_aspect_ratio;
    // The display aspect is the sample aspect times width over height: 720×576 with 16:15 samples
    // gives 16/15·720/576 ≈ 1.333. It stays 0 when the sample aspect has a zero part or the height
    // is 0.
    info.DisplayAspect = sar.num && sar.den && codec->height
        ? static_cast<float>(static_cast<double>(sar.num) / sar.den * codec->width / codec->height)
        : 0.0f;
    // Pictures shown turned a quarter are as wide as they are high the other way round.
    if (SwapsSides(PictureTurnOf(*stream))) {
        // For a turn that swaps the sides, a 1920×1080 picture reports 1080×1920 and an aspect of
        // 1.778 becomes 0.5625; an aspect of 0 stays 0.
        std::swap(info.Width, info.Height);
        info.DisplayAspect = info.DisplayAspect > 0 ? 1.0f / info.DisplayAspect : 0.0f;
    }
    info.PixelFormat = codec->pix_fmt;
    // This is r_frame_rate, the base rate of the timestamps, not the average frame rate.
    info.FrameRateNum = stream->r_frame_rate.num;
    info.FrameRateDen = stream->r_frame_rate.den;
    return true;
}

std::vector<TTrackEntry> TCustomAVProbe::AudioTracks()
{
    return Tracks(AVMEDIA_TYPE_AUDIO);
}

std::vector<TTrackEntry> TCustomAVProbe::SubtitleTracks()
{
    return Tracks(AVMEDIA_TYPE_SUBTITLE);
}

// Reads the codec parameters directly instead of building a codec context for each stream.
std::vector<TTrackEntry> TCustomAVProbe::Tracks(int type)
{
    std::vector<TTrackEntry> tracks;
    if (!Loaded()) {
        return tracks;
    }
    for (unsigned i = 0; i < context_->nb_streams; ++i) {
        const AVStream *stream = context_->streams[i];
        const AVCodecParameters *p = stream->codecpar;
        // Cover art stored as a stream with the attached-picture flag is left out, whichever kind
        // is asked for.
        if (p->codec_type != type || (stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            continue;
        }
        TTrackEntry entry;
        entry.Stream = static_cast<int>(i);
        entry.Language = Tag(stream->metadata, "language");
        entry.Title = TrackTitle(stream);
        // The short codec name; an unknown id gives FFmpeg's placeholder name, not null.
        entry.CodecName = ff::avcodec_get_name(p->codec_id);
        if (type == AVMEDIA_TYPE_AUDIO) {
            entry.Channels = p->ch_layout.nb_channels;
        }
        const AVCodecDescriptor *d = ff::avcodec_descriptor_get(p->codec_id);
        // Bitmap is set when the codec descriptor marks picture-based subtitles; a codec without a
        // descriptor counts as not bitmap.
        entry.Bitmap = d && (d->props & AV_CODEC_PROP_BITMAP_SUB);
        tracks.push_back(std::move(entry));
    }
    return tracks;
}

std::string TCustomAVProbe::FileName()
{
    // Loaded runs first, so an empty result without a file is logged, while a loaded context
    // without a URL gives empty silently.
    return Loaded() && context_->url ? FromFFmpegName(context_->url) : "";
}

std::string TCustomAVProbe::FormatName()
{
    return Loaded() && context_->iformat ? context_->iformat->name : "";
}

std::string TCustomAVProbe::FormatLongName()
{
    return Loaded() && context_->iformat && context_->iformat->long_name
        ? context_->iformat->long_name
        : "";
}

std::string TCustomAVProbe::StreamLine(int index)
{
    // Called only from FileInfoText, after Loaded passed and with an index below nb_streams.
    AVStream *stream = context_->streams[index];
    std::string line = Format("Stream #%d", index);
    // Formats that set AVFMT_SHOW_IDS, such as MPEG-TS, also show the stream id in hex, e.g.
    // [0x100].
    if (context_->iformat && (context_->iformat->flags & AVFMT_SHOW_IDS)) {
        line += Format("[0x%x]", stream->id);
    }
    if (const std::string language = Tag(stream->metadata, "language"); !language.empty()) {
        line += "(" + language + ")";
    }
    // The time base is reduced before printing, so 2/180000 prints as 1/90000. A 0/0 base gives a
    // gcd of 0, which is replaced by 1 so the divisions below work.
    int gcd = static_cast<int>(ff::av_gcd(stream->time_base.num, stream->time_base.den));
    if (gcd == 0) {
        gcd = 1;
    }
    line += Format(", %d/%d", stream->time_base.num / gcd, stream->time_base.den / gcd);
    const TCodecContextPtr codec = CodecOf(stream);
    char codecText[256] = {};
    // avcodec_string writes the codec summary into the fixed buffer, cut at 255 characters.
    ff::avcodec_string(codecText, sizeof codecText, codec.get(), 0);
    line += std::string(": ") + codecText;
    const AVRational sar = stream->sample_aspect_ratio;
    const AVRational codecSar = stream->codecpar->sample_aspect_ratio;
    // PAR and DAR appear only when the stream's sample aspect is set and differs from the codec
    // parameters'. The fractions are compared by 64-bit cross-multiplication; for example, stream
    // 4:3 against codec 1:1 on 720×576 gives 2880:1728, reduced to a DAR of 5:3.
    if (sar.num != 0
        && static_cast<std::int64_t>(sar.num) * codecSar.den
            != static_cast<std::int64_t>(codecSar.num) * sar.den) {
        int darNum = 0;
        int darDen = 0;
        ff::av_reduce(&darNum, &darDen,
            static_cast<std::int64_t>(stream->codecpar->width) * sar.num,
            static_cast<std::int64_t>(stream->codecpar->height) * sar.den, 1024 * 1024);
        line += Format(", PAR %d:%d DAR %d:%d", sar.num, sar.den, darNum, darDen);
    }
    if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
        // Time bases are inverted to show ticks per second, so 1/90000 becomes 90000 and prints as
        // "90k tbn"; any rate with a zero part is left out.
        const AVRational codecBase = ff::av_stream_get_codec_timebase(stream);
        const std::pair<AVRational, const char *> rates[] = {
            {stream->avg_frame_rate, "fps"},
            {stream->r_frame_rate, "tbr"},
            {AVRational {stream->time_base.den, stream->time_base.num}, "tbn"},
            {AVRational {codecBase.den, codecBase.num}, "tbc"},
        };
        for (const auto &[rate, suffix] : rates) {
            if (rate.num && rate.den) {
                line += FormatRate(static_cast<double>(rate.num) / rate.den, suffix);
            }
        }
    }
    // Repaired only after the time base was printed above, so the rescales below never divide by
    // zero.
    RepairTimeBase(stream);
    // The start time prints as seconds with microsecond digits; the duration uses FormatDuration's
    // style.
    if (stream->start_time != AV_NOPTS_VALUE) {
        line += ", StartTime: "
            + SecondsText(ff::av_rescale_q(stream->start_time, stream->time_base, AV_TIME_BASE_Q));
    }
    if (stream->duration == AV_NOPTS_VALUE) {
        line += ", Duration: N/A";
    } else {
        line += ", Duration: "
            + FormatDuration(ff::av_rescale_q(stream->duration, stream->time_base, AV_TIME_BASE_Q));
    }
    return line;
}

std::string TCustomAVProbe::FileInfoText()
{
    if (!Loaded()) {
        return "";
    }
    std::vector<std::string> lines;
    lines.push_back("File Name: " + FileName());
    lines.push_back("Format Name: " + FormatName());
    lines.push_back("Format Long Name: " + FormatLongName());
    // fileSize_ comes from the last Refresh and may be −1 or 0 when no size was found.
    lines.push_back("File Size: " + FormatFileSize(fileSize_));
    TFileStreamInfo file;
    // GetFileStreamInfo passes Loaded again; on a loaded probe that logs nothing.
    GetFileStreamInfo(file);
    lines.push_back(
        file.Duration < 0 ? "Duration: N/A" : "Duration: " + FormatDuration(file.Duration));
    if (file.StartTime >= 0) {
        lines.push_back("StartTime: " + SecondsText(file.StartTime));
    }
    lines.push_back(
        file.BitRate < 1 ? "Bit Rate: N/A" : Format("Bit Rate: %d kb/s", file.BitRate / 1000));
    if (file.TimeStamp > 0) {
        // Local time with the standard offset only (no daylight saving).
        ::tzset();
        // tzset set the global timezone to seconds west of UTC. Subtracting it shifts the UTC
        // seconds to local standard time, which gmtime_r then splits without any further
        // conversion.
        const std::time_t local = static_cast<std::time_t>(file.TimeStamp) - ::timezone;
        std::tm parts {};
        ::gmtime_r(&local, &parts);
        // 32 bytes hold the 19-character stamp and its terminator.
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
        lines.push_back(std::string("Time Stamp: ") + text);
    }
    AppendMetadata(lines, context_->metadata, "");
    // Marks the streams a program already listed, so the loop after the programs prints each
    // remaining stream once. A stream that belongs to two programs is listed under both.
    std::vector<bool> printed(context_->nb_streams, false);
    for (unsigned p = 0; p < context_->nb_programs; ++p) {
        const AVProgram *program = context_->programs[p];
        // FFmpeg 5.1's MPEG-TS demuxer names these "service_provider" and "service_name".
        std::string provider = Tag(program->metadata, "provider_name");
        if (provider.empty()) {
            provider = Tag(program->metadata, "service_provider");
        }
        std::string programName = Tag(program->metadata, "name");
        if (programName.empty()) {
            programName = Tag(program->metadata, "service_name");
        }
        // An unknown provider or name prints as N/A, e.g. "Program 1 N/A@N/A".
        lines.push_back(
            Format("Program %d %s@%s", program->id, provider.empty() ? "N/A" : provider.c_str(),
                programName.empty() ? "N/A" : programName.c_str()));
        AppendMetadata(lines, program->metadata, "  ");
        for (unsigned k = 0; k < program->nb_stream_indexes; ++k) {
            const unsigned index = program->stream_index[k];
            // A program's stream index outside the stream array is skipped, not read.
            if (index < context_->nb_streams) {
                lines.push_back(StreamLine(static_cast<int>(index)));
                AppendMetadata(lines, context_->streams[index]->metadata, "  ");
                printed[index] = true;
            }
        }
    }
    // A file without programs lists every stream here, in stream order.
    for (unsigned i = 0; i < context_->nb_streams; ++i) {
        if (!printed[i]) {
            lines.push_back(StreamLine(static_cast<int>(i)));
            AppendMetadata(lines, context_->streams[i]->metadata, "  ");
        }
    }
    std::string text;
    for (const std::string &line : lines) {
        // CR LF follows every line, the last one included.
        text += line + "\r\n";
    }
    return text;
}

} // namespace vm
