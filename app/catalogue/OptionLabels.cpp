#include "catalogue/OptionLabels.h"

#include "catalogue/Language.h"

#include "OptionRecords.h"
#include "TextFormat.h"
#include "catalogue/FormatCatalogue.h"
#include "catalogue/OptionLists.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>

namespace vm {

namespace {

struct TVideoLabel
{
    const char *Codec;
    const char *Tag;
    const char *Format;
    const char *Target; // disc step
    const char *Norm;
};

// "MPEG2视频压缩器" names the MPEG-2 encoder itself (the container's default would be
// MPEG-1 for ".mpg").
const std::map<std::string, TVideoLabel> kVideoLabels = {
    {"Divx 5 视频压缩器", {"mpeg4", "DX50", "", "", ""}},
    {"MPEG4 视频压缩器", {"mpeg4", "", "", "", ""}},
    {"MPEG4视频压缩器", {"mpeg4", "", "", "", ""}},
    {"XviD 视频压缩器1", {"mpeg4", "XVID", "", "", ""}},
    {"XviD 视频压缩器2", {"libxvid", "", "", "", ""}},
    {"Divx 视频压缩器", {"msmpeg4", "", "", "", ""}},
    {"Mjpeg 视频压缩器", {"mjpeg", "", "", "", ""}},
    {"H264/AVC高清视频压缩器", {"libx264", "", "", "", ""}},
    {"RM视频压缩器1", {"rv10", "", "", "", ""}},
    {"RM视频压缩器2", {"rv20", "", "", "", ""}},
    {"WMV视频压缩器", {"wmv2", "", "", "", ""}},
    {"MPEG视频压缩器", {"mpeg1video", "", "", "", ""}},
    {"ASF视频压缩器", {"msmpeg4", "", "asf", "", ""}},
    {"FLASH格式视频压缩器", {"", "", "", "", ""}},
    {"FLV格式视频压缩器", {"", "", "", "", ""}},
    {"QuickTime视频压缩器", {"", "", "", "", ""}},
    {"MPEG2视频压缩器", {"mpeg2video", "", "", "", ""}},
    {"该格式无视频", {"", "", "", "", ""}},
    {"PAL_DVD视频压缩器", {"", "", "", "dvd", "PAL"}},
    {"NTSC_DVD视频压缩器", {"", "", "", "dvd", "NTSC"}},
    {"PAL_SVCD视频压缩器", {"", "", "", "svcd", "PAL"}},
    {"NTSC_SVCD视频压缩器", {"", "", "", "svcd", "NTSC"}},
    {"PAL_VCD视频压缩器", {"", "", "", "vcd", "PAL"}},
    {"NTSC_VCD视频压缩器", {"", "", "", "vcd", "NTSC"}},
};

const std::map<std::string, std::string> kAudioLabels = {
    {"MP3音频编码器", "libmp3lame"},
    {"Flac音频编码器", "flac"},
    {"AAC音频编码器", "libfaac"},
    {"AC3音频编码器", "ac3"},
    {"自动音频编码器", "AUTO"},
    {"WMV音频编码器", "wmav2"},
    {"WMA音频编码器", "wmav2"},
    {"ASF音频编码器1", "wmav2"},
    {"ASF音频编码器2", "wmav1"},
    {"OGG音频编码器", "libvorbis"},
    {"AMR音频编码器", "libopencore_amrnb"},
    {"WAVE音频编码器", ""},
    {"RM音频编码器", ""},
    {"MP2音频编码器", ""},
};

const char *const kVolumes[] = {"0", "26", "51", "77", "102", "128", "154", "179", "205", "230",
    "256", "282", "307", "333", "358", "384", "410", "435", "461", "486", "512", "640", "768",
    "1024", "1280", "1536", "1792", "2048"};

// A digits-only field as a number; longer texts than six digits count as 999999.
std::int64_t FieldValue(std::string &field)
{
    if (field.empty()) {
        field = "00";
    }
    return field.size() > 6 ? 999999 : std::atoll(field.c_str());
}

// A bit rate in bit/s held to the record's 32-bit field (0 for a text that is no number).
std::int32_t BitRateOf(double bits)
{
    if (std::isnan(bits)) {
        return 0;
    }
    return static_cast<std::int32_t>(
        std::clamp(bits, static_cast<double>(std::numeric_limits<std::int32_t>::min()),
            static_cast<double>(std::numeric_limits<std::int32_t>::max())));
}

} // namespace

std::string VolumeOfLabel(const std::string &label)
{
    const TTextList &steps = VolumeSteps();
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (steps[i] == label) {
            return kVolumes[i];
        }
    }
    return "256";
}

TOptionsChoice ChoiceOfLists(const TOptionListSet &l)
{
    TOptionsChoice c;
    c.VideoCodec = l.VideoCodec.SelectedText();
    c.VideoBitrate = l.VideoBitrate.SelectedText();
    c.FrameSize = l.FrameSize.SelectedText();
    c.FrameRate = l.FrameRate.SelectedText();
    c.AudioCodec = l.AudioCodec.SelectedText();
    c.AudioBitrate = l.AudioBitrate.SelectedText();
    c.SampleRate = l.SampleRate.SelectedText();
    c.Aspect = l.Aspect.SelectedText();
    c.Volume = l.Volume.SelectedText();
    c.Channels = l.Channels.SelectedText();
    return c;
}

TOptionsWindowState PrepareOptionsWindow(
    TConversionSettings &settings, const std::string &outputFolder)
{
    TOptionsWindowState state;
    state.OutputFolder = outputFolder;
    settings.VideoFilters.clear();
    settings.VideoTag.clear();
    settings.OutputFormat.clear();
    settings.VideoNorm.clear();
    const TCatalogueEntry *entry = FindCatalogueEntry(settings.FormatIndex);
    if (!entry) {
        return state;
    }
    settings.OutputFile = OutputFileFor(settings.SourceFile, outputFolder, entry->Extension);
    settings.OutputExt = entry->Label;
    settings.OutputFormat = entry->Container;
    state.PresetTarget = entry->Target;
    if (entry->AudioOnly) {
        state.EntryKind = ekMusic;
    }
    return state;
}

namespace {

// Channels, sample rate, audio bit rate, picture size, rate and mode, video bit rate.
void ApplyListChoices(TConversionSettings &s, const TOptionsChoice &c)
{
    if (c.Channels == "立体声") {
        s.AudioChannels = "2";
    } else if (c.Channels == "单声道") {
        s.AudioChannels = "1";
    }
    s.AudioSampleRate = c.SampleRate == "自动音频采样率" ? "AUTO" : c.SampleRate;
    if (c.AudioBitrate == "自动音频比特率") {
        s.AudioBitrate = -1000;
    } else if (c.AudioBitrate.find('.') != std::string::npos) {
        s.AudioBitrate = BitRateOf(std::atof(c.AudioBitrate.c_str()) * 1000 + 0.5);
    } else {
        s.AudioBitrate = BitRateOf(static_cast<double>(std::atoll(c.AudioBitrate.c_str())) * 1000);
    }
    s.FrameSize = c.FrameSize == "保持原分辨率" || c.FrameSize == "无" ? "" : c.FrameSize;
    s.FrameRate = c.FrameRate == "保持原帧速率" || c.FrameRate == "无" ? "" : c.FrameRate;
    s.AspectRatio = c.Aspect == "普通视频4:3模式" ? "4:3"
        : c.Aspect == "宽屏视频16:9模式"          ? "16:9"
        : c.Aspect == "保持原画面比例"            ? kSourceAspect
                                                  : "";
    if (c.VideoBitrate == "无") {
        s.VideoBitrate = -1000;
    } else {
        const std::string kbps = Trim(c.VideoBitrate.substr(0, c.VideoBitrate.find("kbps")));
        s.VideoBitrate = BitRateOf(static_cast<double>(std::atoll(kbps.c_str())) * 1000);
    }
}

// The video encoder's label; a disc label fixes nearly everything and renames the output.
void ApplyVideoEncoderLabel(
    TConversionSettings &s, const std::string &label, const TOptionsWindowState &state)
{
    const auto found = kVideoLabels.find(label);
    if (found == kVideoLabels.end()) {
        return;
    }
    const TVideoLabel &v = found->second;
    if (!v.Target[0]) {
        s.VideoCodec = v.Codec;
        if (v.Tag[0]) {
            s.VideoTag = v.Tag;
        }
        if (v.Format[0]) {
            s.OutputFormat = v.Format;
        }
        return;
    }
    s.Target = v.Target;
    s.VideoNorm = v.Norm;
    for (std::string *field : {&s.AudioChannels, &s.AudioSampleRate, &s.FrameSize, &s.FrameRate,
             &s.AspectRatio, &s.OutputFormat, &s.VideoTag, &s.VideoCodec, &s.AudioCodec}) {
        field->clear();
    }
    s.Volume = "256";
    s.VideoBitrate = -1000;
    s.AudioBitrate = -1000;
    const std::string suffix = std::string(v.Norm) == "PAL" ? "_PAL.mpg" : "_NTSC.mpg";
    s.OutputFile = OutputFileFor(s.OutputFile, state.OutputFolder, suffix);
}

// A disc's players read only the sound its standard names: a DVD's AC3 (or MPEG-1 Layer II),
// a VCD's and an SVCD's MPEG-1 Layer II. MP3, FLAC or AAC in a DVD's program stream are
// refused by authoring tools (dvdauthor reads them as broken MPEG audio), so a pick of those
// becomes the disc's own sound.
void KeepDiscSound(TConversionSettings &s)
{
    if (s.Target == "dvd" && s.AudioCodec != "ac3") {
        s.AudioCodec = "ac3";
    } else if (s.Target == "vcd" || s.Target == "svcd") {
        s.AudioCodec = "mp2";
    }
}

// The ticked picture filters, joined by ",".
std::string FilterChain(const TOptionsChoice &c)
{
    std::string filters;
    for (const auto &[ticked, name] : {std::pair {c.HFlip, "hflip"}, std::pair {c.VFlip, "vflip"},
             std::pair {c.Negate, "negate"}}) {
        if (ticked) {
            filters += (filters.empty() ? "" : ",") + std::string(name);
        }
    }
    return filters;
}

// The clip range from the time fields (an empty field becomes "00"): an error text when it
// does not fit the source.
std::string ApplyClipRange(
    TConversionSettings &s, TOptionsChoice &c, const TOptionsWindowState &state)
{
    if (!c.Clip) {
        s.ClipStart = 0;
        s.ClipMode = cmWhole;
        return "";
    }
    const std::int64_t start
        = (FieldValue(c.StartHour) * 3600 + FieldValue(c.StartMin) * 60 + FieldValue(c.StartSec))
        * 1000;
    const std::int64_t stop
        = (FieldValue(c.StopHour) * 3600 + FieldValue(c.StopMin) * 60 + FieldValue(c.StopSec))
        * 1000;
    // stop is whole seconds in ms: compared in seconds, a long source text cannot overflow.
    if (state.SourceSeconds.empty() || stop / 1000 > std::atoll(state.SourceSeconds.c_str())) {
        return CatalogueText(
            QT_TRANSLATE_NOOP("Catalogue", "截取时间设置错误，不允许停止时间大于时间长度！"));
    }
    if (stop <= start) {
        return CatalogueText(
            QT_TRANSLATE_NOOP("Catalogue", "截取时间设置错误，不允许起始时间大于等于停止时间！"));
    }
    s.ClipStart = start;
    s.ClipLength = stop - start;
    s.ClipMode = cmRange;
    return "";
}

} // namespace

std::string ApplyOptions(
    TConversionSettings &s, TOptionsChoice &c, const TOptionsWindowState &state)
{
    ApplyListChoices(s, c);
    ApplyVideoEncoderLabel(s, c.VideoCodec, state);
    s.VideoFilters = FilterChain(c);
    if (const auto audio = kAudioLabels.find(c.AudioCodec); audio != kAudioLabels.end()) {
        s.AudioCodec = audio->second;
    }
    s.Target = state.PresetTarget;
    KeepDiscSound(s);
    s.AudioOnly = state.EntryKind == ekMusic;
    s.Volume = VolumeOfLabel(c.Volume);
    return ApplyClipRange(s, c, state);
}

} // namespace vm
