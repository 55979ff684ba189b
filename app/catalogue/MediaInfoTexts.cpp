#include "MediaInfoTexts.h"

#include "catalogue/Language.h"

#include "AVProbe.h"
#include "TextFormat.h"

#include <cstdint>

namespace vm {

namespace {

// 1-based position of the first occurrence, 0 when absent.
std::size_t Pos(const std::string &needle, const std::string &text)
{
    const std::size_t at = text.find(needle);
    return at == std::string::npos ? 0 : at + 1;
}

// count characters from the 1-based position start; positions before 1 count from 1, and a
// count below 1 or a start beyond the end gives an empty text.
std::string Copy(const std::string &text, std::ptrdiff_t start, std::ptrdiff_t count)
{
    if (start < 1) {
        start = 1;
    }
    if (count < 1 || start > static_cast<std::ptrdiff_t>(text.size())) {
        return {};
    }
    return text.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(count));
}

// The text from just after the first `from` to the first `to` of the whole text.
std::string Between(const std::string &text, const std::string &from, const std::string &to)
{
    const auto start = static_cast<std::ptrdiff_t>(Pos(from, text) + from.size());
    const auto end = static_cast<std::ptrdiff_t>(Pos(to, text));
    return Copy(text, start, end - start);
}

// The stream line that starts with the first `kind` ("Video:"), up to its ", StartTime:".
// Without `kind` the search starts at the report's beginning.
std::string StreamLineOf(const std::string &report, const std::string &kind)
{
    const std::string rest = Copy(report, static_cast<std::ptrdiff_t>(Pos(kind, report)),
        static_cast<std::ptrdiff_t>(report.size()));
    const std::size_t end = Pos(", StartTime:", rest);
    return Copy(rest, 1, static_cast<std::ptrdiff_t>(end) - 1);
}

} // namespace

void CutReportTexts(TMediaInfoTexts &texts)
{
    const std::string &report = texts.InfoReport;
    texts.InfoVideoLine = StreamLineOf(report, "Video:");
    texts.InfoAudioLine = StreamLineOf(report, "Audio:");
    texts.InfoFileSize = Between(report, "File Size:", "Duration:");
    // " 00:03:25.480\r\n" keeps " 00:03:25": the milliseconds and the line break go.
    const std::string duration = Between(report, "Duration:", "StartTime:");
    texts.InfoDuration = duration.size() > 6 ? duration.substr(0, duration.size() - 6) : "";
    texts.InfoBitRate = Between(report, "Bit Rate:", "Stream #0").substr(0, 10);
}

std::string ChannelsText(int channels)
{
    switch (channels) {
    case 1:
        return CatalogueText(QT_TRANSLATE_NOOP("Catalogue", "单声道"));
    case 2:
        return CatalogueText(QT_TRANSLATE_NOOP("Catalogue", "立体声"));
    case 6:
        return CatalogueText(QT_TRANSLATE_NOOP("Catalogue", "5.1声道"));
    case 8:
        return CatalogueText(QT_TRANSLATE_NOOP("Catalogue", "7.1声道"));
    default:
        return channels > 0
            ? CatalogueText(QT_TRANSLATE_NOOP("Catalogue", "%1声道"), std::to_string(channels))
            : std::string();
    }
}

TMediaInfoTexts MediaInfoOf(TCustomAVProbe &probe)
{
    TMediaInfoTexts texts;
    texts.InfoFileName = probe.FileName();
    texts.InfoFormatName = probe.FormatName();
    texts.InfoReport = probe.FileInfoText();
    texts.InfoFormatLongName = probe.FormatLongName();
    CutReportTexts(texts);

    // Records of missing streams keep their defaults (−1): those numbers stay empty.
    TAudioStreamInfo audio;
    probe.GetAudioStreamInfo(-1, audio);
    TVideoStreamInfo video;
    probe.GetVideoStreamInfo(-1, video);
    const auto positive
        = [](std::int64_t number) { return number > 0 ? std::to_string(number) : std::string(); };
    texts.InfoSampleRate = positive(audio.SampleRate);
    texts.InfoChannels = ChannelsText(audio.Channels);
    texts.InfoAudioKbps = positive(audio.BitRate / 1000);
    texts.InfoVideoKbps = positive(video.BitRate / 1000);
    texts.InfoWidth = positive(video.Width);
    texts.InfoHeight = positive(video.Height);
    texts.InfoFrameRate = video.Width <= 0 || video.FrameRateNum <= 0 || video.FrameRateDen <= 0
        ? std::string()
        : Format("%.2f",
            static_cast<double>(video.FrameRateNum) / static_cast<double>(video.FrameRateDen));
    return texts;
}

} // namespace vm
