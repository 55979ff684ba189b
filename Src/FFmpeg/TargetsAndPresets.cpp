// Disc and camcorder targets ("target") and option presets ("apre", "vpre", "spre", "fpre").
#include "FFmpeg/BuiltinPresets.h"
#include "FFmpeg/OptionValues.h"
#include "FFmpeg/TCustomFFmpeg.h"
#include "FFmpegErrors.h"
#include "FFmpegLogger/TFFLogger.h"
#include "TextFormat.h"

#include <strings.h>

#include <cmath>
#include <fstream>
#include <sstream>

namespace vm {

namespace {

// The order of these values indexes kNormRates, so nmPal, nmNtsc and nmFilm give "25",
// "30000/1001" and "24000/1001"; adding or moving a norm means changing kNormRates in step.
enum TNorm { nmPal, nmNtsc, nmFilm };

// The settings a target gives to its codecs and muxer (the first "g" for PAL).
struct TTargetSettings
{
    const char *Type;
    const char *VideoCodec;
    const char *AudioCodec;
    const char *Format;
    const char *PalSize;
    const char *OtherSize;
    // When true, ApplyTarget sets "g" to 15 for PAL and 18 otherwise, before the Generic pairs, so
    // a "g" pair in Generic would replace it.
    bool GopByNorm;
    // Given to SetGenericOption in this order, after the codecs, format, size, rate and "g".
    std::vector<std::pair<const char *, const char *>> Generic;
    float MuxPreload; // 0: unchanged
    // Always copied into Options.AudioSampleRate and marked as chosen, whatever rate was set
    // before.
    int SampleRate;
    bool ForceStereo; // 1 channel becomes 2 (svcd, dvd)
    bool AlwaysStereo; // 2 channels whatever was set (vcd, dv)
    // Used only when no frame aspect ratio has been set (FrameAspectRatio is 0).
    const char *Aspect;
};

// Only vcd, svcd and dvd are listed here; ApplyTarget handles "dv" and "dv50" on their own once no
// entry matches.
const TTargetSettings kTargets[] = {
    {"vcd", "mpeg1video", "mp2", "vcd", "352x288", "352x240", true,
        {{"b", "1150000"}, {"maxrate", "1150000"}, {"minrate", "1150000"}, {"bufsize", "327680"},
            {"ab", "224000"}, {"packetsize", "2324"}, {"muxrate", "1411200"}},
        0.44f, 44100, false, true, "4:3"},
    // "scan_offset" was a codec flag ("flags" "+scan_offset") of the MPEG-2 encoder; it is now
    // that encoder's own option.
    {"svcd", "mpeg2video", "mp2", "svcd", "480x576", "480x480", true,
        {{"b", "2040000"}, {"maxrate", "2516000"}, {"minrate", "0"}, {"bufsize", "1835008"},
            {"scan_offset", "1"}, {"ab", "224000"}, {"packetsize", "2324"}},
        0, 44100, true, false, "4:3"},
    {"dvd", "mpeg2video", "ac3", "dvd", "720x576", "720x480", true,
        {{"b", "6000000"}, {"maxrate", "9000000"}, {"minrate", "0"}, {"bufsize", "1835008"},
            {"packetsize", "2048"}, {"muxrate", "10080000"}, {"ab", "448000"}},
        0, 48000, true, false, "16:9"},
};

// Indexed by TNorm.
const char *const kNormRates[] = {"25", "30000/1001", "24000/1001"};

// The norm of a rate in thousandths of frames per second: PAL at 25, NTSC at 29.97 and 23.976.
bool NormOfRate(long long rate, TNorm &found)
{
    if (rate == 25000) {
        found = nmPal;
        return true;
    }
    if (rate == 29970 || rate == 23976) {
        found = nmNtsc;
        return true;
    }
    return false;
}

// The norm the frame rate tells, else the first input video stream whose rate tells one; false
// when none does.
bool NormOfRates(const TCustomFFmpeg &engine, TNorm &found)
{
    // A zero denominator is rejected by ApplyTarget before this is called.
    const AVRational frameRate = engine.Options.FrameRate;
    if (NormOfRate(
            std::llround(static_cast<double>(frameRate.num) * 1000.0 / frameRate.den), found)) {
        return true;
    }
    // Inputs in file order, then streams in order: the first video stream whose rate names a norm
    // decides, and other stream types are skipped.
    for (int i = 0; i < engine.InputFileCount(); ++i) {
        const AVFormatContext *input = engine.InputContext(i);
        for (unsigned s = 0; s < input->nb_streams; ++s) {
            const AVStream *stream = input->streams[s];
            if (stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) {
                continue;
            }
            // The rate the codec runs at (its time base inverted).
            const AVRational rate
                = stream->avg_frame_rate.num ? stream->avg_frame_rate : stream->r_frame_rate;
            // Streams whose rate has no positive denominator are skipped before the division.
            if (rate.den > 0
                && NormOfRate(
                    std::llround(static_cast<double>(rate.num) * 1000.0 / rate.den), found)) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

// A norm other than "pal", "ntsc" or "film", including an empty one, takes the automatic path. The
// norm is settled before the type is looked up, so an invalid frame rate throws even for an
// unknown type.
void TCustomFFmpeg::ApplyTarget(
    const std::string &type, const std::string &norm, const std::string &defaultNorm)
{
    TNorm chosen = nmPal;
    if (norm == "pal") {
        chosen = nmPal;
    } else if (norm == "ntsc") {
        chosen = nmNtsc;
    } else if (norm == "film") {
        chosen = nmFilm;
    } else {
        // "auto": the frame rate, then the inputs' video streams, then the default norm.
        if (Options.FrameRate.den == 0) {
            throw FFmpegException("frame_rate is invalid.");
        }
        const bool decided = NormOfRates(*this, chosen);
        if (!decided) {
            // Any default other than "film" or "ntsc", including an empty one, means PAL.
            chosen = defaultNorm == "film" ? nmFilm : defaultNorm == "ntsc" ? nmNtsc : nmPal;
        }
        if (Options.Verbose > 0) {
            // Film is logged as NTSC here, because only PAL gets its own name.
            LogFormat(llVerbose, "Assuming %s for target.", chosen == nmPal ? "PAL" : "NTSC");
        }
    }

    // Type names are compared exactly, so letter case matters.
    for (const TTargetSettings &target : kTargets) {
        if (type != target.Type) {
            continue;
        }
        SetOption("vcodec", target.VideoCodec);
        SetOption("acodec", target.AudioCodec);
        SetOption("f", target.Format);
        // NTSC and film share OtherSize; for example, dvd with film gives 720x480.
        SetOption("s", chosen == nmPal ? target.PalSize : target.OtherSize);
        SetOption("r", kNormRates[chosen]);
        if (target.GopByNorm) {
            SetGenericOption("g", chosen == nmPal ? "15" : "18");
        }
        for (const auto &[name, value] : target.Generic) {
            SetGenericOption(name, value);
        }
        if (target.MuxPreload > 0) {
            Options.MuxPreload = target.MuxPreload;
        }
        Options.AudioSampleRate = target.SampleRate;
        Options.AudioSampleRateChosen = true;
        // svcd with one channel becomes stereo, while svcd with six channels keeps six; vcd always
        // gets two.
        if (target.AlwaysStereo || (target.ForceStereo && Options.AudioChannels == 1)) {
            Options.AudioChannels = 2;
            Options.AudioChannelsChosen = true;
        }
        // vcd allows the standard aspect only, while svcd and dvd also allow wide.
        Options.DiscAspects = type == "vcd" ? daStandard : daStandardOrWide;
        // A user's aspect ratio is kept; only an unset one (0) takes the target's.
        if (Options.FrameAspectRatio == 0) {
            SetOption("aspect", target.Aspect);
            LogFormat(llInfo, "Assuming %s for aspect ratio", target.Aspect);
        }
        return;
    }
    // No codec is set for dv targets. The pixel format is yuv422p for dv50; for dv it is yuv420p
    // for PAL and yuv411p for NTSC or film. Stereo at 48000 Hz is set whatever was asked.
    if (type == "dv" || type == "dv50") {
        SetOption("f", "dv");
        SetOption("s", chosen == nmPal ? "720x576" : "720x480");
        SetOption("pix_fmt", type == "dv50" ? "yuv422p" : chosen == nmPal ? "yuv420p" : "yuv411p");
        SetOption("r", kNormRates[chosen]);
        Options.AudioSampleRate = 48000;
        Options.AudioChannels = 2;
        Options.AudioSampleRateChosen = Options.AudioChannelsChosen = true;
        return;
    }
    throw FFmpegException("Unknown target type");
}

// An empty kind or name does nothing. Built-ins are matched without regard to case, first by the
// name and then as "codec-name". For example, "vpre" "slow" with vcodec libx264 tries "slow", then
// "libx264-slow". With no built-in match, the name is opened as a file path.
void TCustomFFmpeg::ApplyPreset(const std::string &kind, const std::string &name)
{
    if (kind.empty() || name.empty()) {
        return;
    }
    auto findBuiltin = [](const std::string &presetName) -> const TOptionsPreset * {
        for (const TOptionsPreset &preset : kBuiltinPresets) {
            if (::strcasecmp(preset.Name, presetName.c_str()) == 0) {
                return &preset;
            }
        }
        return nullptr;
    };
    std::string lookedUp = name;
    const TOptionsPreset *preset = nullptr;
    // A kind starting with 'f' ("fpre") never uses built-ins and goes straight to the file.
    if (kind[0] != 'f') {
        preset = findBuiltin(name);
        if (!preset) {
            // The codec named for the preset's kind, else the subtitle codec.
            const std::string *codec = nullptr;
            // The codec of the kind given by the preset's first letter is used, unless that kind
            // is subtitle or its codec is unset; the subtitle codec is the fallback.
            const TMediaKind named = KindOfLetter(kind[0]);
            if (named != mkSubtitle && !Options.Kind[named].CodecName.empty()) {
                codec = &Options.Kind[named].CodecName;
            } else if (!Options.Kind[mkSubtitle].CodecName.empty()) {
                codec = &Options.Kind[mkSubtitle].CodecName;
            }
            if (codec) {
                lookedUp = *codec + "-" + name;
                preset = findBuiltin(lookedUp);
            }
        }
    }
    if (preset) {
        ApplyPresetText(lookedUp, preset->Text);
        return;
    }
    // The file is opened by the plain name, never the codec-prefixed one. It is read whole in
    // binary mode, so carriage returns reach ApplyPresetText's line-ending handling.
    std::ifstream file(name, std::ios::binary);
    if (!file) {
        throw FFmpegException("Preset \"" + name + "\" not found");
    }
    std::ostringstream text;
    text << file.rdbuf();
    // Errors in the file's text are labelled with lookedUp, which may be the codec-prefixed name.
    ApplyPresetText(lookedUp, text.str());
}

void TCustomFFmpeg::ApplyPresetText(const std::string &name, const std::string &text)
{
    std::string normalised;
    // CR LF and a lone CR both become LF, so getline splits on all three line endings;
    // "a=1\r\nb=2\rc=3" gives three lines.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            normalised += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
        } else {
            normalised += text[i];
        }
    }
    std::istringstream lines(Trim(normalised));
    std::string raw;
    while (std::getline(lines, raw)) {
        const std::string line = Trim(raw);
        if (line.empty()) {
            continue;
        }
        // The split is at the first '=', so "x264opts=a=1" gives the value "a=1". Only the whole
        // line is trimmed, so spaces around '=' stay in the key and the value.
        const auto equals = line.find('=');
        const std::string key = equals == std::string::npos ? "" : line.substr(0, equals);
        const std::string value = equals == std::string::npos ? "" : line.substr(equals + 1);
        if (key.empty() || value.empty()) {
            throw FFmpegException(name + ": Invalid syntax: \"" + line + "\"");
        }
        // The codec keys match without regard to case. Lowering the key's first letter gives 'v',
        // 'a' or 's' for KindOfLetter, and every other key goes to SetGenericOption.
        if (::strcasecmp(key.c_str(), "vcodec") == 0 || ::strcasecmp(key.c_str(), "acodec") == 0
            || ::strcasecmp(key.c_str(), "scodec") == 0) {
            SetCodecName(KindOfLetter(static_cast<char>(std::tolower(key[0]))), value);
        } else if (!SetGenericOption(key, value)) {
            throw FFmpegException(name + ": Invalid option or argument: \"" + line
                + "\", parsed as \"" + key + "\" = \"" + value + "\"");
        }
    }
}

} // namespace vm
