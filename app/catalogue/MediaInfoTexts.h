// The display texts of the media information window, made from a probe's report and its first
// audio and video stream records. No toolkit needed.
#pragma once

#include <string>

namespace vm {

class TCustomAVProbe;

struct TMediaInfoTexts
{
    std::string InfoFileName;
    std::string InfoFormatName;
    std::string InfoFormatLongName;
    std::string InfoReport; // the probe's report, lines ended by CR LF
    std::string InfoVideoLine;
    std::string InfoAudioLine;
    std::string InfoFileSize;
    std::string InfoDuration;
    std::string InfoBitRate;
    std::string InfoSampleRate;
    std::string InfoChannels;
    std::string InfoAudioKbps;
    std::string InfoVideoKbps;
    std::string InfoWidth;
    std::string InfoHeight;
    std::string InfoFrameRate;
};

// Cuts the stream lines, size, duration and bit rate out of InfoReport.
void CutReportTexts(TMediaInfoTexts &texts);

// Every text from a probe that has (or failed to have) a file loaded.
TMediaInfoTexts MediaInfoOf(TCustomAVProbe &probe);

} // namespace vm
