/*
 * Turns a requested output size into a video bit rate. ApplyTargetSize converts the size into bits
 * per second over the converted length, removes the container's share and the sound's rate, and
 * stores the rest in settings.VideoBitrate. It refuses instead when that rest falls below the
 * lowest rate the preset lists. ApplyTargetSizeFor is the per-source entry: it picks the length
 * and loads the option lists for settings.FormatIndex. A refusal comes back as translated text; an
 * empty string means the rate was set.
 */
#include "catalogue/TargetSize.h"

#include "catalogue/Language.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace vm {

namespace {

// The sound's rate when the preset leaves it automatic.
constexpr std::int32_t kAutomaticAudioBitrate = 128000;

std::string Megabytes(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", std::ceil(value * 10) / 10);
    return text;
}

} // namespace

double ContainerOverhead(const std::string &extension)
{
    struct TOverhead
    {
        const char *Extension;
        double Part;
    };
    // MPEG program and transport streams pack into small packets; AVI and FLV carry a header
    // per chunk and an index; MP4 and Matroska are lean.
    static const TOverhead kOverheads[] = {{".mpg", 0.04}, {".mpeg", 0.04}, {".vob", 0.04},
        {".ts", 0.06}, {".avi", 0.02}, {".flv", 0.02}, {".mp4", 0.01}, {".m4v", 0.01},
        {".mov", 0.01}, {".3gp", 0.01}, {".mkv", 0.01}};
    for (const TOverhead &o : kOverheads) {
        // strcasecmp makes ".MP4" match ".mp4". Extensions not in the table get 0.02.
        if (::strcasecmp(o.Extension, extension.c_str()) == 0) {
            return o.Part;
        }
    }
    return 0.02;
}

std::int32_t LowestListedBitrate(const TChoiceList &videoBitrates)
{
    std::int32_t lowest = 0;
    for (const std::string &item : videoBitrates.Items) {
        // atoi reads only the leading digits, so "800" and "800 kbps" both give 800 kb/s. Entries
        // without a number give 0 and are skipped. Example: items "800", "300" and "auto" give
        // 300000.
        const int kbps = std::atoi(item.c_str());
        if (kbps > 0 && (lowest == 0 || kbps * 1000 < lowest)) {
            lowest = kbps * 1000;
        }
    }
    return lowest;
}

std::int64_t ConvertedLengthUs(const TConversionSettings &settings, std::int64_t sourceUs)
{
    // ClipLength is multiplied by 1000 to give microseconds. A range of zero length falls back to
    // the whole source.
    if (settings.ClipMode == cmRange && settings.ClipLength > 0) {
        return settings.ClipLength * 1000;
    }
    return sourceUs;
}

std::string ApplyTargetSize(TConversionSettings &settings, double sizeMb, std::int64_t lengthUs,
    const TOptionListSet &lists)
{
    // The checks run in this order, so a disc format is refused before audio-only output or an
    // unknown length is considered.
    if (!settings.Target.empty()) {
        return CatalogueText(
            QT_TRANSLATE_NOOP("Catalogue", "光盘格式的码率是固定的，不能设置目标文件大小！"));
    }
    const std::int32_t lowest = LowestListedBitrate(lists.VideoBitrate);
    if (settings.AudioOnly || lowest == 0) {
        return CatalogueText(QT_TRANSLATE_NOOP("Catalogue", "目标文件大小只适用于视频格式！"));
    }
    if (lengthUs <= 0) {
        return CatalogueText(
            QT_TRANSLATE_NOOP("Catalogue", "无法得知视频的长度，不能按目标文件大小转换！"));
    }
    const double seconds = static_cast<double>(lengthUs) / 1e6;
    const double audio = settings.AudioBitrate > 0 ? settings.AudioBitrate : kAutomaticAudioBitrate;
    const double payload = 1.0 - ContainerOverhead(settings.OutputExt);
    // Worked example: 100 MB over 600 s into .mp4 with automatic sound gives 100×8e6×0.99/600 −
    // 128000 = 1,192,000 bit/s.
    const double video = sizeMb * 8e6 * payload / seconds - audio;
    if (video < lowest) {
        // The same formula solved for size at the lowest rate: a lowest rate of 200000 over the
        // same 600 s gives 328000×600/8e6/0.99 ≈ 24.85 MB, shown as 24.9.
        const double smallest = (lowest + audio) * seconds / 8e6 / payload;
        return CatalogueText(
            QT_TRANSLATE_NOOP("Catalogue", "目标文件大小太小，这段视频至少需要 %1 MB！"),
            Megabytes(smallest));
    }
    // Capped at 2e9 so the cast stays within int32 when the size is very large or the clip very
    // short.
    settings.VideoBitrate = static_cast<std::int32_t>(std::min(video, 2e9));
    return {};
}

std::string ApplyTargetSizeFor(TConversionSettings &settings, std::int64_t sourceUs)
{
    // A size of zero or less means no target was asked for, and that is not a refusal.
    if (settings.TargetSizeMb <= 0) {
        return {};
    }
    return ApplyTargetSize(settings, settings.TargetSizeMb, ConvertedLengthUs(settings, sourceUs),
        FillOptionLists(settings.FormatIndex));
}

} // namespace vm
