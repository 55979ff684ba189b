/*
 * Translates the task option records into calls on a TCustomFFmpeg engine. For an output,
 * ApplyOutputOptions parses the extra text once and gathers encoder, preset, size and filter
 * values into a TDefaults list in which typed fields win. It then applies the disc target, the
 * encoders, the remaining extra text and the typed fields in that order. After AddOutputFile
 * succeeds, it adds the streams the text requests, each taking the pending values in written
 * order.
 */
#include "OptionTranslation.h"

#include "FFmpeg/TrackChoice.h"

#include "FFmpeg/OptionValues.h"
#include "FFmpeg/TCustomFFmpeg.h"
#include "TextFormat.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <ctime>

namespace vm {

namespace {

// Comparison is case-sensitive; parsed names are already lowercase.
bool IsOneOf(const std::string &name, std::initializer_list<const char *> names)
{
    return std::any_of(names.begin(), names.end(), [&name](const char *n) { return name == n; });
}

// The name=value list the output pass works from: "def_" defaults and pending values.
class TDefaults
{
public:
    // Replaces the first line of that name or else appends one, so "def_" names stay unique, while
    // Append may stack duplicates.
    void Set(const std::string &name, const std::string &value)
    {
        for (auto &line : lines_) {
            if (line.first == name) {
                line.second = value;
                return;
            }
        }
        lines_.emplace_back(name, value);
    }
    // An absent name and an empty value both give "", which callers treat alike.
    std::string Value(const std::string &name) const
    {
        for (const auto &line : lines_) {
            if (line.first == name) {
                return line.second;
            }
        }
        return "";
    }
    bool Has(const std::string &name) const
    {
        return std::any_of(
            lines_.begin(), lines_.end(), [&name](const auto &line) { return line.first == name; });
    }
    void Append(const std::string &name, const std::string &value)
    {
        lines_.emplace_back(name, value);
    }
    // The first pending line of that name, removed; else the "def_" value.
    std::string Take(const std::string &name)
    {
        for (auto line = lines_.begin(); line != lines_.end(); ++line) {
            if (line->first == name) {
                std::string value = line->second;
                lines_.erase(line);
                return value;
            }
        }
        // Pending lines carry bare names, so the "def_" line is only read and never removed;
        // without it the result is "".
        return Value("def_" + name);
    }

private:
    TOptionLines lines_;
};

} // namespace

// Trims the text, turns "<CRLF>", "\r\n" and a lone "\r" into "\n", then splits it into lines.
// Each name, lowercased, is the text before the first '=', and the value is the rest, or "" when
// there is no '='. Example: "A=1<CRLF>b=x=y" gives ("a","1") and ("b","x=y").
TOptionLines ParseExtraOptions(const std::string &text)
{
    std::string normalised;
    const std::string trimmed = Trim(text);
    for (std::size_t i = 0; i < trimmed.size(); ++i) {
        if (trimmed.compare(i, 6, "<CRLF>") == 0) {
            normalised += '\n';
            // Together with the loop's ++i, this skips the whole six-character marker.
            i += 5;
        } else if (trimmed[i] == '\r') {
            normalised += '\n';
            if (i + 1 < trimmed.size() && trimmed[i + 1] == '\n') {
                ++i;
            }
        } else {
            normalised += trimmed[i];
        }
    }
    TOptionLines lines;
    if (normalised.empty()) {
        return lines;
    }
    std::string::size_type at = 0;
    // The bound is inclusive so the last line is read; a text ending in a separator adds a final
    // empty entry.
    while (at <= normalised.size()) {
        const auto end = std::min(normalised.find('\n', at), normalised.size());
        const std::string line = normalised.substr(at, end - at);
        const auto equals = line.find('=');
        std::string name = line.substr(0, equals);
        std::transform(name.begin(), name.end(), name.begin(),
            [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        lines.emplace_back(name, equals == std::string::npos ? "" : line.substr(equals + 1));
        at = end + 1;
    }
    return lines;
}

// Skips the stream-adding, preset and filter names, which are handled through TDefaults, and, when
// codecNames is false, the encoder and "s" names as well.
void ApplyExtraOptions(TCustomFFmpeg &engine, const std::string &text, bool codecNames)
{
    for (const auto &[name, value] : ParseExtraOptions(text)) {
        if (IsOneOf(name,
                {"newvideo", "newaudio", "newsubtitle", "apre", "vpre", "spre", "vfilters",
                    "vf"})) {
            continue;
        }
        if (!codecNames && IsOneOf(name, {"acodec", "vcodec", "scodec", "s"})) {
            continue;
        }
        engine.SetOption(name, value);
    }
}

// Fills the caller's empty FileName, and applies the extra text before the typed fields.
void ApplyInputOptions(TCustomFFmpeg &engine, TInputOptions &options, const std::string &fileName)
{
    if (options.FileName.empty()) {
        options.FileName = fileName;
    }
    ApplyExtraOptions(engine, options.ExtraOptions, true);
    engine.ForceFormat(options.FileFormat);
    engine.SetStartTime(options.StartTime);
    engine.SetProgramId(options.ProgramId);
}

std::int64_t UnixTimeOfLocalDays(double days)
{
    ::tzset();
    const double offsetDays = -static_cast<double>(::timezone) / 86400.0;
    return std::llround((days - 25569.0 - offsetDays) * 86400.0);
}

namespace {

// The defaults list: the typed fields' encoders, presets, size and filters, completed by the
// extra text's (whose lines are also kept in order for the streams it adds).
TDefaults CollectDefaults(const TOutputOptions &o, const TOptionLines &extra)
{
    TDefaults defaults;
    const std::pair<const char *, const std::string *> typed[] = {
        {"def_acodec", &o.AudioCodec},
        {"def_vcodec", &o.VideoCodec},
        {"def_scodec", &o.SubtitleCodec},
        {"def_apre", &o.AudioPreset},
        {"def_vpre", &o.VideoPreset},
        {"def_spre", &o.SubtitlePreset},
        {"def_s", &o.FrameSize},
        {"def_vf", &o.VideoFilters},
    };
    // Typed fields go in first, so an extra-text value becomes a "def_" value only where its field
    // is empty.
    for (const auto &[name, value] : typed) {
        if (!value->empty()) {
            defaults.Set(name, *value);
        }
    }
    // Copies each pair so that "vfilters" can become "vf". Every non-empty value is also queued as
    // pending: VideoCodec "x" with "vcodec=y" keeps def_vcodec at "x" and queues "y" for a new
    // video stream.
    for (auto [name, value] : extra) {
        if (value.empty()
            || !IsOneOf(name,
                {"acodec", "vcodec", "scodec", "apre", "vpre", "spre", "s", "vfilters", "vf"})) {
            continue;
        }
        if (name == "vfilters") {
            name = "vf";
        }
        if (defaults.Value("def_" + name).empty()) {
            defaults.Set("def_" + name, value);
        }
        defaults.Append(name, value);
    }
    return defaults;
}

// The disc target (1 VCD, 2 SVCD, 3 DVD) with its norm.
void ApplyDiscTarget(TCustomFFmpeg &engine, const TOutputOptions &o)
{
    if (o.Target >= 1 && o.Target <= 3) {
        static const char *const kTypes[] = {"vcd", "svcd", "dvd"};
        // TargetNorm 1 or 2 picks a norm and anything else gives "auto"; the fallback is "pal"
        // only for DefaultNorm 1.
        const char *norm = o.TargetNorm == 1 ? "pal" : o.TargetNorm == 2 ? "ntsc" : "auto";
        engine.ApplyTarget(kTypes[o.Target - 1], norm, o.DefaultNorm == 1 ? "pal" : "ntsc");
    }
}

void ApplyEncodersAndPresets(TCustomFFmpeg &engine, const TDefaults &defaults)
{
    // Each "def_" value is passed even when empty, so every output gets all six codec and preset
    // calls.
    engine.SetAudioCodec(defaults.Value("def_acodec"));
    engine.SetVideoCodec(defaults.Value("def_vcodec"));
    engine.SetSubtitleCodec(defaults.Value("def_scodec"));
    engine.ApplyPreset("apre", defaults.Value("def_apre"));
    engine.ApplyPreset("vpre", defaults.Value("def_vpre"));
    engine.ApplyPreset("spre", defaults.Value("def_spre"));
}

// A numeric generic option, set only when the field is above 0.
void SetPositiveOption(TCustomFFmpeg &engine, const char *name, std::int32_t value)
{
    // Skips both -1, the records' unset value, and 0.
    if (value > 0) {
        engine.SetIntOption(name, value);
    }
}

// The automatic sound track: the interface language's.
std::string AudioTracksText(const std::string &chosen)
{
    // An empty choice becomes the interface languages joined by commas, such as "de,en".
    if (!chosen.empty()) {
        return chosen;
    }
    std::string languages;
    for (const std::string &language : InterfaceLanguages()) {
        languages += (languages.empty() ? "" : ",") + language;
    }
    return languages;
}

// The container and audio fields.
void ApplyFormatAndAudioFields(TCustomFFmpeg &engine, const TOutputOptions &o)
{
    engine.ForceFormat(o.FileFormat);
    SetPositiveOption(engine, "packetsize", o.PacketSize);
    SetPositiveOption(engine, "muxrate", o.MuxRate);
    engine.SetMuxMaxDelay(o.MuxDelay);
    engine.SetMuxPreload(o.MuxPreload);
    // Disable flags are only ever set; false leaves the engine's value as it is.
    if (o.DisableAudio) {
        engine.Options.Kind[mkAudio].Disable = true;
    }
    engine.SetVolume(o.AudioVolume);
    if (o.Loudness != 0) {
        engine.SetOption("loudnorm", std::to_string(o.Loudness));
    }
    // The log prefix uses o.FileName, which ApplyOutputOptions has already filled.
    if (o.Pass == 1 || o.Pass == 2) {
        engine.SetOption("pass", std::to_string(o.Pass));
        engine.SetOption("passlogfile", PassLogPrefix(o.FileName));
    }
    if (o.TargetSize > 0) {
        engine.SetOption("target_size", std::to_string(o.TargetSize));
    }
    if (o.AudioChannels > 0) {
        engine.SetChannels(std::to_string(o.AudioChannels));
    }
    if (o.AudioSampleRate > 0) {
        engine.SetSampleRate(std::to_string(o.AudioSampleRate));
    }
    SetPositiveOption(engine, "ab", o.AudioBitrate);
    SetPositiveOption(engine, "abt", o.AudioBitrateTolerance);
    engine.Options.Kind[mkAudio].Language = o.AudioLanguage;
    engine.SetAudioSyncMethod(o.AudioSyncMethod);
    engine.SetAudioTag(o.AudioTag);
    engine.SetOption("audiotracks", AudioTracksText(o.AudioTracks));
}

void ApplyVideoFields(TCustomFFmpeg &engine, const TOutputOptions &o)
{
    if (o.DisableVideo) {
        engine.Options.Kind[mkVideo].Disable = true;
    }
    engine.SetFrameRate(o.FrameRate);
    // A disc target given no aspect takes the disc aspect nearest the source's.
    const bool disc = o.Target >= 1 && o.Target <= 3;
    // Any other value, including an empty one without a disc target, goes to SetAspect.
    if (o.FrameAspectRatio == kSourceAspect || (o.FrameAspectRatio.empty() && disc)) {
        engine.Options.PictureShape = psKeepSource;
    } else {
        engine.SetAspect(o.FrameAspectRatio);
    }
    // Each crop band is applied through a member-function pointer, and only when it is above 0.
    const std::pair<void (TCustomFFmpeg::*)(int), std::int32_t> crops[] = {
        {&TCustomFFmpeg::SetCropTop, o.CropTop},
        {&TCustomFFmpeg::SetCropBottom, o.CropBottom},
        {&TCustomFFmpeg::SetCropLeft, o.CropLeft},
        {&TCustomFFmpeg::SetCropRight, o.CropRight},
    };
    for (const auto &[set, band] : crops) {
        if (band > 0) {
            (engine.*set)(band);
        }
    }
    SetPositiveOption(engine, "g", o.GopSize);
    SetPositiveOption(engine, "vb", o.VideoBitrate);
    SetPositiveOption(engine, "maxrate", o.VideoMaxRate);
    SetPositiveOption(engine, "minrate", o.VideoMinRate);
    SetPositiveOption(engine, "bt", o.VideoBitrateTolerance);
    SetPositiveOption(engine, "bufsize", o.VideoBufSize);
    // The sync method and tag are passed even at their defaults (-1 and empty).
    engine.SetVideoSyncMethod(o.VideoSyncMethod);
    engine.SetVideoTag(o.VideoTag);
    engine.Options.Kind[mkVideo].Language = o.VideoLanguage;
}

// The subtitle fields and the time line: sync, copied time stamps, start and length.
void ApplySubtitleAndTimeFields(TCustomFFmpeg &engine, const TOutputOptions &o)
{
    if (o.DisableSubtitle) {
        engine.Options.Kind[mkSubtitle].Disable = true;
    }
    engine.Options.Kind[mkSubtitle].Language = o.SubtitleLanguage;
    engine.SetOption("subtitles", o.Subtitles);
    // InputSync is copied outright, while CopyTs, like the disable flags, is only ever set.
    engine.Options.InputSync = o.InputSync;
    if (o.CopyTs) {
        engine.Options.CopyTs = true;
    }
    engine.SetStartTime(o.StartTime);
    engine.SetRecordingTime(o.RecordingTime);
}

// The creation time (0: now, below 0: none) and the metadata of the file.
void ApplyFileInfo(TCustomFFmpeg &engine, const TStreamInfo &info)
{
    // A negative stamp leaves RecTimestamp untouched.
    if (info.TimeStamp == 0) {
        engine.Options.RecTimestamp = static_cast<std::int64_t>(std::time(nullptr));
    } else if (info.TimeStamp > 0) {
        engine.Options.RecTimestamp = UnixTimeOfLocalDays(info.TimeStamp);
    }
    // Entries are appended in this fixed order: numbers only when above 0, texts only when not
    // empty.
    if (info.Year > 0) {
        engine.Options.Metadata.emplace_back("year", std::to_string(info.Year));
    }
    if (info.Track > 0) {
        engine.Options.Metadata.emplace_back("track", std::to_string(info.Track));
    }
    const std::pair<const char *, const std::string *> texts[] = {
        {"title", &info.Title},
        {"author", &info.Author},
        {"copyright", &info.Copyright},
        {"comment", &info.Comment},
        {"album", &info.Album},
        {"genre", &info.Genre},
    };
    for (const auto &[key, value] : texts) {
        if (!value->empty()) {
            engine.Options.Metadata.emplace_back(key, *value);
        }
    }
}

// Streams added by the extra text, each with its pending encoder settings.
void AddExtraStreams(TCustomFFmpeg &engine, const TOptionLines &extra, TDefaults &defaults)
{
    // Each "newaudio", "newvideo" or "newsubtitle" line first sets its kind's options from the
    // next pending line of each name, or else from the "def_" value. Example: "vcodec=x",
    // "newvideo=", "vcodec=y", "newvideo=" gives the first new stream x and the second y.
    for (const auto &[name, value] : extra) {
        static const std::vector<const char *> kAudio {"acodec", "apre"};
        static const std::vector<const char *> kVideo {"vcodec", "vpre", "s", "vf"};
        static const std::vector<const char *> kSubtitle {"scodec", "spre"};
        const std::vector<const char *> *taken = name == "newaudio" ? &kAudio
            : name == "newvideo"                                    ? &kVideo
            : name == "newsubtitle"                                 ? &kSubtitle
                                                                    : nullptr;
        if (!taken) {
            continue;
        }
        for (const char *option : *taken) {
            engine.SetOption(option, defaults.Take(option));
        }
        engine.SetOption(name, value);
    }
}

} // namespace

std::string PassLogPrefix(const std::string &output)
{
    // Example: "out.mp4" gives "out.mp4.pass".
    return output + ".pass";
}

int ApplyOutputOptions(TCustomFFmpeg &engine, TOutputOptions &o, const std::string &fileName,
    const std::function<void()> &wireHook)
{
    // Fills the caller's record, so the pass log prefix and AddOutputFile use the effective name.
    if (o.FileName.empty()) {
        o.FileName = fileName;
    }
    const TOptionLines extra = ParseExtraOptions(o.ExtraOptions);
    TDefaults defaults = CollectDefaults(o, extra);
    // The disc target comes first, so everything applied after it is the later setting.
    ApplyDiscTarget(engine, o);
    ApplyEncodersAndPresets(engine, defaults);
    // The rest of the extra text, then the typed fields.
    ApplyExtraOptions(engine, o.ExtraOptions, false);
    ApplyFormatAndAudioFields(engine, o);
    ApplyVideoFields(engine, o);
    ApplySubtitleAndTimeFields(engine, o);
    ApplyFileInfo(engine, o.Info);
    // Frame size and filters come last, taken from the "def_" values.
    engine.SetFrameSize(defaults.Value("def_s"));
    engine.SetVideoFilters(defaults.Value("def_vf"));
    // The hook runs only when it is requested and non-empty, before the output file is added.
    if (o.CustomHook && wireHook) {
        wireHook();
    }
    const int created = engine.AddOutputFile(o.FileName, o.Join);
    // A negative result returns at once, before any extra stream is added.
    if (created < 0) {
        return created;
    }
    // Streams are added only once the output file exists, and they use up the pending lines
    // CollectDefaults left.
    AddExtraStreams(engine, extra, defaults);
    return created;
}

} // namespace vm
