// The display texts of the media information window, made from a probe's report and its first
// audio and video stream records. No toolkit needed.
#pragma once

#include <string>

namespace vm {

class TCustomAVProbe;

// The numbers of a stream the file lacks, or that the probe could not tell, are empty texts.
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
    std::string InfoChannels; // "单声道", "立体声", "5.1声道", "7.1声道", "N声道"
    std::string InfoAudioKbps;
    std::string InfoVideoKbps;
    std::string InfoWidth;
    std::string InfoHeight;
    std::string InfoFrameRate;
};

// Cuts the stream lines, size, duration and bit rate out of InfoReport.
void CutReportTexts(TMediaInfoTexts &texts);

// The channel text of a channel count: "" for none.
std::string ChannelsText(int channels);

// Every text from a probe that has (or failed to have) a file loaded.
TMediaInfoTexts MediaInfoOf(TCustomAVProbe &probe);

} // namespace vm
