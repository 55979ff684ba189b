// SetOption: the engine's option vocabulary, one table of names to handlers.
#include "FFmpeg/Loudness.h"
#include "FFmpeg/OptionValues.h"
#include "FFmpeg/TCustomFFmpeg.h"
#include "FFmpegErrors.h"
#include "FFmpegLogger/TFFLogger.h"
#include "TextFormat.h"

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unordered_map>

namespace vm {

using namespace options;

namespace {

// The folder of the running executable, with a trailing "/".
std::string ProgramFolder()
{
    char path[4096];
    // readlink does not NUL-terminate, and one byte is kept spare. The length it returns builds
    // the string instead.
    const ssize_t size = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (size <= 0) {
        // When the executable's path cannot be read, the current folder is used.
        return "./";
    }
    std::string folder(path, static_cast<std::size_t>(size));
    // Example: "/opt/app/bin/tool" gives "/opt/app/bin/". A path with no '/' gives npos + 1 = 0,
    // which is an empty string.
    return folder.substr(0, folder.rfind('/') + 1);
}

// Words of a "vhook" value, split like C strtok: on "|" when the value has one, else on
// spaces; empty words are skipped; at most 254 words.
std::vector<std::string> SplitWords(const std::string &value)
{
    // One '|' anywhere switches the whole value to '|' splitting. Example: "a|b c" gives "a" and
    // "b c", while "a  b" gives "a" and "b".
    const char delimiter = value.find('|') != std::string::npos ? '|' : ' ';
    std::vector<std::string> words;
    std::string::size_type at = 0;
    while (at < value.size() && words.size() < 254) {
        const auto next = value.find(delimiter, at);
        const auto end = next == std::string::npos ? value.size() : next;
        // A delimiter right after another, or at either end, gives an empty span, which is
        // skipped.
        if (end > at) {
            words.push_back(value.substr(at, end - at));
        }
        // The step past the delimiter can go beyond the size after the last word. That ends the
        // loop through the `at < value.size()` test.
        at = end + 1;
    }
    return words;
}

// A "vtag"/"atag"/"stag" value: four characters (an empty value keeps the tag).
void SetCodecTag(TKindOptions &pending, const std::string &value, const char *kind)
{
    // ParseFourCC writes the tag straight into pending.CodecTag. A value it rejects throws, naming
    // the stream kind.
    if (!value.empty() && !ParseFourCC(value, pending.CodecTag)) {
        throw FFmpegException(std::string(kind) + " tag parameter must be 4 chars");
    }
}

} // namespace

// Known names go to their handler in the table. Every other name is passed to SetGenericOption,
// whose result is not used here.
void TCustomFFmpeg::SetOption(const std::string &name, const std::string &value)
{
    if (const THandler *handler = FindHandler(name)) {
        (*handler)(*this, name, value);
    } else {
        SetGenericOption(name, value);
    }
}

// Looks a name up in one table of handlers, each given the engine, the option's name and its
// value. Several names share a handler that tells them apart by `name`. The returned pointer is
// null for an unknown name.
const TCustomFFmpeg::THandler *TCustomFFmpeg::FindHandler(const std::string &name)
{
    using E = TCustomFFmpeg;
    using S = const std::string &;
    // The function-local static is built once, on the first call. It is never changed afterwards,
    // so pointers into it stay valid for the whole run.
    static const std::unordered_map<std::string, THandler> kTable = {
        // Accepted and ignored.
        {"L", [](E &e, S n, S) { e.Log(llInfo, "Do nothing: option - " + n); }},
        {"h", [](E &e, S n, S) { e.Log(llInfo, "Do nothing: option - " + n); }},
        {"version", [](E &e, S n, S) { e.Log(llInfo, "Do nothing: option - " + n); }},
        {"formats", [](E &e, S n, S) { e.Log(llInfo, "Do nothing: option - " + n); }},
        {"codecs", [](E &e, S n, S) { e.Log(llInfo, "Do nothing: option - " + n); }},
        {"bsfs", [](E &e, S n, S) { e.Log(llInfo, "Do nothing: option - " + n); }},
        {"protocols", [](E &e, S n, S) { e.Log(llInfo, "Do nothing: option - " + n); }},
        {"filters", [](E &e, S n, S) { e.Log(llInfo, "Do nothing: option - " + n); }},
        {"i", [](E &e, S n, S) { e.Log(llInfo, "Do nothing: option - " + n); }},
        {"y", [](E &e, S n, S) { e.Log(llInfo, "Do nothing: option - " + n); }},
        {"benchmark", [](E &e, S n, S) { e.Log(llInfo, "Do nothing: option - " + n); }},
        // Refused.
        {"threads", [](E &, S n, S) { throw FFmpegException("TODO: option - " + n); }},
        {"padtop", [](E &, S, S) { throw FFmpegException("Please use vfilters=pad"); }},
        {"padbottom", [](E &, S, S) { throw FFmpegException("Please use vfilters=pad"); }},
        {"padleft", [](E &, S, S) { throw FFmpegException("Please use vfilters=pad"); }},
        {"padright", [](E &, S, S) { throw FFmpegException("Please use vfilters=pad"); }},
        {"padcolor", [](E &, S, S) { throw FFmpegException("Please use vfilters=pad"); }},
        {"timelimit",
            [](E &e, S, S) { e.Log(llWarning, "Warning: -timelimit not implemented on Windows"); }},

        // Logging and files.
        {"loglevel", [](E &, S, S v) { FFLogger().SetLogLevelText(v); }},
        {"v", [](E &e, S, S v) { e.Options.Verbose = ParseInt(v); }},
        {"f",
            [](E &e, S, S v) {
                // An empty -f leaves any format chosen earlier in place.
                if (v.empty()) {
                    return;
                }
                // "pgmyuv" becomes the image2 format with PgmyuvCompat set, and an info message is
                // logged.
                if (v == "pgmyuv") {
                    e.Options.ForcedFormat = "image2";
                    e.Options.PgmyuvCompat = true;
                    e.Log(llInfo, "pgmyuv format is deprecated, use image2");
                } else {
                    e.Options.ForcedFormat = v;
                }
            }},
        {"map",
            [](E &e, S, S v) {
                // ParseMap runs before the count check, so a bad map value is reported even when
                // the limit is also reached.
                const TParsedMap m = ParseMap(v);
                // Stream maps are limited to maxFiles_ × MAX_STREAMS. The check runs before the
                // push, so the last allowed map still fits.
                if (static_cast<int>(e.job_.StreamMaps.size()) >= e.maxFiles_ * MAX_STREAMS) {
                    throw FFmpegException("Too many stream maps (at most "
                        + std::to_string(e.maxFiles_ * MAX_STREAMS) + ")");
                }
                e.job_.StreamMaps.push_back(
                    {m.FileIndex, m.StreamIndex, m.SyncFileIndex, m.SyncStreamIndex});
            }},
        {"map_meta_data",
            [](E &e, S, S v) {
                const auto [out, in] = ParseMetaDataMap(v);
                // Metadata maps allow one per possible file, i.e. maxFiles_.
                if (static_cast<int>(e.job_.MetaDataMaps.size()) >= e.maxFiles_) {
                    throw FFmpegException(
                        "Too many metadata maps (at most " + std::to_string(e.maxFiles_) + ")");
                }
                e.job_.MetaDataMaps.push_back({out, in});
            }},
        {"t",
            [](E &e, S n, S v) {
                e.Options.RecordingTime = ParseDuration(v, n);
                // The duration also sets the progress statistics' total, so progress is measured
                // against the recording time.
                e.stats_.TotalDuration = e.Options.RecordingTime;
            }},
        {"fs", [](E &e, S, S v) { e.Options.LimitFileSize = ParseInt64(v); }},
        {"target_size", [](E &e, S, S v) { e.Options.TargetSizeBytes = ParseInt64(v); }},
        {"ss", [](E &e, S n, S v) { e.Options.StartTime = ParseDuration(v, n); }},
        {"itsoffset", [](E &e, S n, S v) { e.Options.InputTsOffset = ParseDuration(v, n); }},
        {"itsscale",
            [](E &e, S, S v) {
                const auto [stream, scale] = ParseStreamScale(v);
                // The cast to unsigned makes a negative stream index fail the same check as one
                // that is too large.
                if (static_cast<unsigned long>(stream) >= MAX_STREAMS) {
                    throw FFmpegException(
                        "stream index over MAX_STREAMS(" + std::to_string(MAX_STREAMS) + ")");
                }
                // The scale goes to the slot of the next input file to be added, so it applies to
                // the input named after this option. That is why the input count must be below
                // maxFiles_.
                if (e.InputFileCount() >= e.maxFiles_) {
                    throw FFmpegException("No more input files can be added");
                }
                e.job_.InputTsScales[static_cast<std::size_t>(e.InputFileCount())]
                                    [static_cast<std::size_t>(stream)]
                    = scale;
            }},
        {"timestamp",
            [](E &e, S n, S v) {
                // The parsed date is divided by 1,000,000 and rounded to nearest, halves away from
                // zero. Example: 1,500,000 gives 2.
                e.Options.RecTimestamp
                    = std::llround(static_cast<double>(ParseDate(v, n)) / 1000000.0);
            }},
        {"metadata",
            [](E &e, S, S v) {
                // The split is at the first '='. Example: "title=a=b" stores key "title" and value
                // "a=b". A value without '=' throws.
                const auto equals = v.find('=');
                if (equals == std::string::npos) {
                    throw FFmpegException("Missing =");
                }
                e.Options.Metadata.emplace_back(v.substr(0, equals), v.substr(equals + 1));
            }},
        {"dframes", [](E &e, S, S v) { e.Options.Kind[mkData].MaxFrames = ParseInt(v); }},
        {"vframes", [](E &e, S, S v) { e.Options.Kind[mkVideo].MaxFrames = ParseInt(v); }},
        {"aframes", [](E &e, S, S v) { e.Options.Kind[mkAudio].MaxFrames = ParseInt(v); }},
        {"dump", [](E &e, S, S v) { e.Options.PktDump = ParseBool(v); }},
        {"hex", [](E &e, S, S v) { e.Options.HexDump = ParseBool(v); }},
        {"re", [](E &e, S, S v) { e.Options.RateEmu = ParseBool(v); }},
        {"loop_input", [](E &e, S, S v) { e.Options.LoopInput = ParseBool(v); }},
        {"loop_output", [](E &e, S, S v) { e.Options.LoopOutput = ParseInt(v); }},
        {"target",
            [](E &e, S, S v) {
                // A leading "pal-", "ntsc-" or "film-" becomes the norm without its dash, and the
                // rest becomes the type. Example: " pal-dvd " gives norm "pal" and type "dvd", and
                // "vcd" keeps norm "auto".
                std::string type = Trim(v);
                std::string norm = "auto";
                for (const char *prefix : {"pal-", "ntsc-", "film-"}) {
                    // rfind with position 0 can only match at the start, so it tests for a prefix.
                    if (type.rfind(prefix, 0) == 0) {
                        norm = std::string(prefix, std::strlen(prefix) - 1);
                        type = type.substr(std::strlen(prefix));
                        break;
                    }
                }
                e.ApplyTarget(type, norm, "ntsc");
            }},

        // Synchronisation and muxing.
        {"vsync", [](E &e, S, S v) { e.Options.VideoSyncMethod = ParseInt(v); }},
        {"async", [](E &e, S, S v) { e.Options.AudioSyncMethod = ParseInt(v); }},
        {"adrift_threshold",
            [](E &e, S, S v) {
                e.Options.AudioDriftThreshold = static_cast<float>(ParseFloat(v));
            }},
        {"dts_delta_threshold",
            [](E &e, S, S v) { e.Options.DtsDeltaThreshold = static_cast<float>(ParseFloat(v)); }},
        {"vglobal", [](E &e, S, S v) { e.Options.VideoGlobalHeader = ParseInt(v); }},
        {"copyts", [](E &e, S, S) { e.Options.CopyTs = true; }},
        {"shortest", [](E &e, S, S v) { e.Options.Shortest = ParseBool(v); }},
        {"programid", [](E &e, S, S v) { e.Options.ProgramId = ParseInt(v); }},
        {"xerror", [](E &e, S, S) { e.Options.ExitOnError = true; }},
        {"copyinkf", [](E &e, S, S v) { e.Options.CopyInitialNonKeyframes = ParseInt(v); }},
        {"isync", [](E &e, S, S v) { e.Options.InputSync = ParseBool(v); }},
        {"muxdelay",
            [](E &e, S, S v) { e.Options.MuxMaxDelay = static_cast<float>(ParseFloat(v)); }},
        {"muxpreload",
            [](E &e, S, S v) { e.Options.MuxPreload = static_cast<float>(ParseFloat(v)); }},

        // Video.
        {"b", [](E &e, S n, S v) { e.SetBitRate(n, v); }},
        {"vb", [](E &e, S n, S v) { e.SetBitRate(n, v); }},
        {"ab", [](E &e, S n, S v) { e.SetBitRate(n, v); }},
        {"r",
            [](E &e, S, S v) {
                // An empty value leaves the frame rate unchanged. A value ParseFrameRate rejects
                // throws.
                if (!v.empty() && !ParseFrameRate(v, e.Options.FrameRate)) {
                    throw FFmpegException("Incorrect frame rate");
                }
            }},
        {"s",
            [](E &e, S, S v) {
                // An empty value keeps the current size. A parse failure throws.
                if (!v.empty() && !ParseFrameSize(v, e.Options.FrameWidth, e.Options.FrameHeight)) {
                    throw FFmpegException("Incorrect frame size");
                }
            }},
        {"aspect",
            [](E &e, S, S v) {
                if (v.empty()) {
                    return;
                }
                const double aspect = ParseAspect(v);
                // A ratio of zero or less, or one that fails to parse, is refused.
                if (aspect <= 0) {
                    throw FFmpegException("Incorrect aspect ratio specification.");
                }
                e.Options.FrameAspectRatio = static_cast<float>(aspect);
            }},
        {"pix_fmt",
            [](E &e, S, S v) {
                // "list" only logs the known pixel formats and sets nothing.
                if (v == "list") {
                    e.ListPixelFormats();
                    return;
                }
                const int format = ff::av_get_pix_fmt(v.c_str());
                if (format == AV_PIX_FMT_NONE) {
                    throw FFmpegException("Unknown pixel format requested: " + v);
                }
                e.Options.FramePixFmt = format;
            }},
        {"croptop", [](E &e, S n, S v) { e.SetCrop(n, ParseInt(v)); }},
        {"cropbottom", [](E &e, S n, S v) { e.SetCrop(n, ParseInt(v)); }},
        {"cropleft", [](E &e, S n, S v) { e.SetCrop(n, ParseInt(v)); }},
        {"cropright", [](E &e, S n, S v) { e.SetCrop(n, ParseInt(v)); }},
        {"intra", [](E &e, S, S v) { e.Options.IntraOnly = ParseBool(v); }},
        {"vn", [](E &e, S, S v) { e.Options.Kind[mkVideo].Disable = ParseBool(v); }},
        {"an", [](E &e, S, S v) { e.Options.Kind[mkAudio].Disable = ParseBool(v); }},
        {"sn", [](E &e, S, S v) { e.Options.Kind[mkSubtitle].Disable = ParseBool(v); }},
        {"audiotracks",
            [](E &e, S, S v) {
                // The value is parsed only to check it, which may throw. The raw text is what gets
                // stored.
                ParseAudioTracks(v);
                e.Options.AudioTracks = v;
            }},
        {"subtitles",
            [](E &e, S, S v) {
                ParseSubtitles(v);
                e.Options.Subtitles = v;
            }},
        {"vdt", [](E &e, S, S v) { e.Options.VideoDiscard = ParseInt(v); }},
        {"qscale",
            [](E &e, S, S v) {
                const double q = ParseFloat(v);
                // Written as a negation so that NaN also fails. Accepted values are in (0, 255],
                // e.g. 0.5 or 255, but not 0.
                if (!(q > 0 && q <= 255)) {
                    throw FFmpegException("qscale must be > 0.0 and <= 255");
                }
                e.Options.VideoQScale = static_cast<float>(q);
            }},
        {"rc_override", [](E &e, S, S v) { e.Options.RcOverride = v; }},
        {"vcodec", [](E &e, S, S v) { e.SetCodecName(mkVideo, v); }},
        {"acodec", [](E &e, S, S v) { e.SetCodecName(mkAudio, v); }},
        {"scodec", [](E &e, S, S v) { e.SetCodecName(mkSubtitle, v); }},
        {"me_threshold", [](E &e, S, S v) { e.Options.MeThreshold = ParseInt(v); }},
        {"sameq", [](E &e, S, S v) { e.Options.SameQuality = ParseBool(v); }},
        {"pass",
            [](E &e, S, S v) {
                const int pass = ParseInt(v);
                // Only passes 1 and 2 are accepted.
                if (pass != 1 && pass != 2) {
                    throw FFmpegException("pass number can be only 1 or 2");
                }
                e.Options.DoPass = pass;
            }},
        {"passlogfile", [](E &e, S, S v) { e.Options.PassLogPrefix = v; }},
        {"deinterlace", [](E &e, S, S v) { e.Options.Deinterlace = ParseBool(v); }},
        {"psnr", [](E &e, S, S v) { e.Options.DoPsnr = ParseBool(v); }},
        {"vstats",
            [](E &e, S, S) {
                // The file name holds the local time as HHMMSS. Example: 14:03:09 gives
                // "vstats_140309.log" in the executable's folder.
                const std::time_t now = std::time(nullptr);
                std::tm local {};
                ::localtime_r(&now, &local);
                char stamp[16];
                std::strftime(stamp, sizeof stamp, "%H%M%S", &local);
                e.Options.VstatsFileName = ProgramFolder() + "vstats_" + stamp + ".log";
            }},
        {"vstats_file", [](E &e, S, S v) { e.Options.VstatsFileName = v; }},
        {"vhook", [](E &e, S, S v) { e.AddVhook(v); }},
        {"vfilters",
            [](E &e, S, S v) {
                // -vfilters and -vf both set the same field. An empty value keeps the filters
                // chosen earlier.
                if (!v.empty()) {
                    e.Options.VideoFilters = v;
                }
            }},
        {"vf",
            [](E &e, S, S v) {
                if (!v.empty()) {
                    e.Options.VideoFilters = v;
                }
            }},
        {"intra_matrix", [](E &e, S, S v) { e.SetMatrix(e.Options.IntraMatrix, v); }},
        {"inter_matrix", [](E &e, S, S v) { e.SetMatrix(e.Options.InterMatrix, v); }},
        {"top", [](E &e, S, S v) { e.Options.TopFieldFirst = ParseInt(v); }},
        {"dc", [](E &e, S, S v) { e.Options.IntraDcPrecision = ParseInt(v); }},
        {"vtag", [](E &e, S, S v) { SetCodecTag(e.Options.Kind[mkVideo], v, "video"); }},
        {"atag", [](E &e, S, S v) { SetCodecTag(e.Options.Kind[mkAudio], v, "audio"); }},
        {"stag", [](E &e, S, S v) { SetCodecTag(e.Options.Kind[mkSubtitle], v, "subtitle"); }},
        {"newvideo",
            [](E &e, S, S) {
                // A new stream is added to the most recent output file, so an output must already
                // be named. Otherwise the option throws.
                if (e.job_.OutputFiles.empty()) {
                    throw FFmpegException("At least one output file must be specified");
                }
                e.NewVideoStream(*e.job_.OutputFiles.back());
            }},
        {"newaudio",
            [](E &e, S, S) {
                if (e.job_.OutputFiles.empty()) {
                    throw FFmpegException("At least one output file must be specified");
                }
                e.NewAudioStream(*e.job_.OutputFiles.back());
            }},
        {"newsubtitle",
            [](E &e, S, S) {
                if (e.job_.OutputFiles.empty()) {
                    throw FFmpegException("At least one output file must be specified");
                }
                e.NewSubtitleStream(*e.job_.OutputFiles.back());
            }},
        {"vlang", [](E &e, S, S v) { e.Options.Kind[mkVideo].Language = v; }},
        {"alang", [](E &e, S, S v) { e.Options.Kind[mkAudio].Language = v; }},
        {"slang", [](E &e, S, S v) { e.Options.Kind[mkSubtitle].Language = v; }},
        {"qphist", [](E &e, S, S v) { e.Options.QpHist = ParseBool(v); }},
        {"force_fps", [](E &e, S, S v) { e.Options.ForceFps = ParseBool(v); }},
        {"streamid",
            [](E &e, S n, S v) {
                const auto colon = v.find(':');
                // This refuses a value with no colon, an empty index (":5") or an empty id ("3:").
                // Example: "1:256" maps output stream index 1 to id 256.
                if (colon == std::string::npos || colon == 0 || colon + 1 == v.size()) {
                    throw FFmpegException("Invalid value \"" + v + "\" for option \"" + n
                        + "\", required syntax is \"index:value\"");
                }
                const int index = ParseInt(v.substr(0, colon));
                const int id = ParseInt(v.substr(colon + 1));
                // The index must fall in [0, MAX_STREAMS) because it indexes StreamIdMap directly.
                if (index < 0 || index >= MAX_STREAMS) {
                    throw FFmpegException("Invalid stream index " + std::to_string(index)
                        + " for option \"" + n + "\": it must be 0 to "
                        + std::to_string(MAX_STREAMS - 1));
                }
                e.Options.StreamIdMap[static_cast<std::size_t>(index)] = id;
            }},

        // Audio.
        {"aq", [](E &e, S, S v) { e.Options.AudioQScale = static_cast<float>(ParseFloat(v)); }},
        {"ar",
            [](E &e, S, S v) {
                // A rate of 0 or less is ignored. AudioSampleRateChosen records that the user set
                // the rate.
                if (const int rate = ParseInt(v); rate > 0) {
                    e.Options.AudioSampleRate = rate;
                    e.Options.AudioSampleRateChosen = true;
                }
            }},
        {"ac",
            [](E &e, S, S v) {
                // As with -ar, non-positive channel counts are ignored, and the Chosen flag marks
                // an explicit choice.
                if (const int channels = ParseInt(v); channels > 0) {
                    e.Options.AudioChannels = channels;
                    e.Options.AudioChannelsChosen = true;
                }
            }},
        {"vol", [](E &e, S, S v) { e.Options.AudioVolume = ParseInt(v); }},
        {"loudnorm",
            [](E &e, S, S v) {
                const int target = ParseInt(v);
                // 0 switches loudness normalisation off. Any other value must be one of the
                // targets IsLoudnessTarget accepts.
                if (target != 0 && !IsLoudnessTarget(target)) {
                    throw FFmpegException("Loudness target must be -23, -16 or -14 LUFS: " + v);
                }
                e.Options.LoudnessTarget = target;
            }},
        {"sample_fmt",
            [](E &e, S, S v) {
                if (v == "list") {
                    // "list" logs every sample format. Any other name stores the format number the
                    // library returns for it.
                    e.ListSampleFormats();
                } else {
                    e.Options.AudioSampleFmt = ff::av_get_sample_fmt(v.c_str());
                }
            }},

        // Capture devices.
        {"vc", [](E &e, S, S v) { e.Options.VideoChannel = ParseInt(v); }},
        {"tvstd", [](E &e, S, S v) { e.Options.VideoStandard = v; }},

        // Bitstream filters and presets.
        {"absf", [](E &e, S n, S v) { e.AddBitstreamFilter(n, v); }},
        {"vbsf", [](E &e, S n, S v) { e.AddBitstreamFilter(n, v); }},
        {"sbsf", [](E &e, S n, S v) { e.AddBitstreamFilter(n, v); }},
        {"apre", [](E &e, S n, S v) { e.ApplyPreset(n, v); }},
        {"vpre", [](E &e, S n, S v) { e.ApplyPreset(n, v); }},
        {"spre", [](E &e, S n, S v) { e.ApplyPreset(n, v); }},
        {"fpre", [](E &e, S n, S v) { e.ApplyPreset(n, v); }},
    };
    // An unknown name gives null, so SetOption falls back to the generic options.
    const auto found = kTable.find(name);
    return found == kTable.end() ? nullptr : &found->second;
}

// The bit rate goes through the generic options first. If they accept it, "b" is read back from
// the audio codec options for names starting with 'a' (e.g. "ab") and from the video ones
// otherwise. A value under 1000 b/s logs a warning that kbit/s were probably meant.
void TCustomFFmpeg::SetBitRate(const std::string &name, const std::string &value)
{
    if (!SetGenericOption(name, value)) {
        return;
    }
    AVCodecContext *options = job_.CodecOptions[name[0] == 'a' ? mkAudio : mkVideo].get();
    std::int64_t bitRate = 0;
    // A missing codec context, or a failed read, skips the check silently.
    if (options && ff::av_opt_get_int(options, "b", 0, &bitRate) >= 0 && bitRate < 1000) {
        Log(llWarning,
            "WARNING: The bitrate parameter is set too low. It takes bits/s as "
            "argument, not kbits/s");
    }
}

// Records a deprecated crop band and shrinks the current frame size by it. Example: FrameHeight
// 480 with croptop 16 stores CropTop 16 and leaves FrameHeight 464. Zero or negative values are
// ignored.
void TCustomFFmpeg::SetCrop(const std::string &name, int value)
{
    if (value <= 0) {
        return;
    }
    struct TCrop
    {
        const char *Name;
        const char *Word;
        // A pointer to the TEngineOptions field that receives the band, so the four options share
        // one code path.
        int TEngineOptions::*Band;
        bool Vertical;
    };
    static const TCrop kCrops[] = {
        {"croptop", "CropTop", &TEngineOptions::CropTop, true},
        {"cropbottom", "CropBottom", &TEngineOptions::CropBottom, true},
        {"cropleft", "CropLeft", &TEngineOptions::CropLeft, false},
        {"cropright", "CropRight", &TEngineOptions::CropRight, false},
    };
    for (const TCrop &crop : kCrops) {
        if (name != crop.Name) {
            continue;
        }
        int &size = crop.Vertical ? Options.FrameHeight : Options.FrameWidth;
        // The band is compared with the size as it stands now, so earlier crops and sizes count. A
        // band as large as or larger than that size throws.
        if (value >= size) {
            throw FFmpegException(std::string(crop.Vertical ? "Vertical" : "Horizontal")
                + " crop dimensions are outside the range of the original "
                  "image.\nRemember to crop first and scale second.");
        }
        Log(llWarning, std::string(crop.Word) + " is deprecated in favor of the crop avfilter");
        Options.*crop.Band = value;
        size -= value;
        return;
    }
}

// "copy" turns on stream copy and clears any codec name. Any other non-empty value becomes the
// codec name. An empty value changes nothing.
void TCustomFFmpeg::SetCodecName(TMediaKind kind, const std::string &value)
{
    if (value.empty()) {
        return;
    }
    TKindOptions &pending = Options.Kind[kind];
    pending.CodecName.clear();
    if (value == "copy") {
        pending.StreamCopy = true;
    } else {
        pending.CodecName = value;
    }
}

// Fills a 64-entry quantiser matrix from 64 comma-separated numbers, read with atoi. Text after
// the 64th number is ignored. Example: "1,2,3" fails at coefficient 2, where the third comma is
// missing.
void TCustomFFmpeg::SetMatrix(std::vector<std::uint16_t> &matrix, const std::string &value)
{
    // The matrix is reset to 64 zeros first, so a failed parse leaves the earlier coefficients
    // filled and the rest zero.
    matrix.assign(64, 0);
    const char *p = value.c_str();
    for (int i = 0; i < 64; ++i) {
        matrix[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(std::atoi(p));
        if (i < 63) {
            p = std::strchr(p, ',');
            if (!p) {
                throw FFmpegException(
                    "Syntax error in matrix \"" + value + "\" at coeff " + std::to_string(i));
            }
            ++p;
        }
    }
}

void TCustomFFmpeg::AddVhook(const std::string &value)
{
    // The value is split into words as SplitWords does. A non-zero return means failure, and
    // UsingVhook is only set after a success.
    if (AddVideoHook(job_.Vhooks, SplitWords(value)) != 0) {
        throw FFmpegException("Failed to add video hook function: " + value);
    }
    Options.UsingVhook = true;
}

void TCustomFFmpeg::AddBitstreamFilter(const std::string &name, const std::string &value)
{
    // An empty value, or one with no filter name before '=', is ignored.
    if (value.empty() || value[0] == '=') {
        return;
    }
    // Only the name before '=' is checked against the known bitstream filters. The whole trimmed
    // value, options included, is stored for the stream kind picked from the option's first
    // letter.
    const std::string filter = Trim(value.substr(0, value.find('=')));
    if (!ff::av_bsf_get_by_name(filter.c_str())) {
        throw FFmpegException("Unknown bitstream filter " + Trim(value));
    }
    Options.Kind[KindOfLetter(name[0])].BitstreamFilters.push_back(Trim(value));
}

void TCustomFFmpeg::ListPixelFormats() const
{
    char line[256];
    // Starting at -1 makes the library write its header row first. Values with no descriptor are
    // skipped.
    for (int format = -1; format < AV_PIX_FMT_NB; ++format) {
        if (format >= 0 && !ff::av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format))) {
            continue;
        }
        ff::av_get_pix_fmt_string(line, sizeof line, static_cast<AVPixelFormat>(format));
        Log(llInfo, Trim(line));
    }
}

void TCustomFFmpeg::ListSampleFormats() const
{
    char line[256];
    // As with pixel formats, -1 produces the header row before one line for each sample format.
    for (int format = -1; format < AV_SAMPLE_FMT_NB; ++format) {
        ff::av_get_sample_fmt_string(line, sizeof line, static_cast<AVSampleFormat>(format));
        Log(llInfo, Trim(line));
    }
}

} // namespace vm
