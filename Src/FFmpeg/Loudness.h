// Loudness normalisation in two passes: a measuring pass over the source's sound (EBU R128
// integrated loudness, loudness range and true peak, with the ebur128 filter), then the
// conversion with the loudnorm filter given the measured values (linear mode where the true
// peak allows it). TAudioGraph is the small filter graph both passes push decoded sound
// through.
#pragma once

#include "AvPtr.h"

#include <cstdint>
#include <functional>
#include <string>

namespace vm {

// abuffer → the filters → abuffersink, made for the parameters of the first frame pushed.
// Later frames of another rate, format or layout (a source that changes mid-stream) are
// converted to those first; the graph numbers the samples it is given itself.
class TAudioGraph
{
public:
    explicit TAudioGraph(std::string filters) : filters_(std::move(filters)) { }
    ~TAudioGraph();
    TAudioGraph(const TAudioGraph &) = delete;
    TAudioGraph &operator=(const TAudioGraph &) = delete;
    // Pushes a frame (null: the end of the sound); throws FFmpegException when the graph
    // cannot be made or refuses the frame.
    void Push(const AVFrame *frame);
    // The next filtered frame into `frame`; false when none is ready (or after the end).
    bool Pull(AVFrame *frame);
    bool Built() const { return graph_ != nullptr; }
    AVRational OutputTimeBase() const;

private:
    void Build(const AVFrame *frame);
    bool TakesAsItIs(const AVFrame *frame) const;
    // The frame converted to what the graph was made for (null when the converter holds all
    // of it for now).
    TFramePtr Reshape(const AVFrame *frame);

    std::string filters_;
    TFilterGraphPtr graph_;
    AVFilterContext *source_ = nullptr;
    AVFilterContext *sink_ = nullptr;
    // What the graph takes, and the samples given so far (its time stamps).
    int rate_ = 0;
    int format_ = -1;
    AVChannelLayout layout_ {};
    std::int64_t pushed_ = 0;
    // The converter of a changed source, and what it was made for.
    TSwrPtr reshape_;
    int reshapeRate_ = 0;
    int reshapeFormat_ = -1;
    AVChannelLayout reshapeLayout_ {};
};

struct TLoudness
{
    double Integrated = 0; // LUFS
    double Range = 0; // LU
    double TruePeak = 0; // dBTP
    bool Valid = false; // false for silence or no sound at all
};

// Called for every packet of the measuring pass with the position reached (microseconds from
// the measured part's start); false stops the measuring (its result is then not valid).
using TMeasureStep = std::function<bool(std::int64_t positionUs)>;

// Measures stream `streamIndex` of a file (FFmpeg name and format as the engine opened it)
// from fromUs (the stream's own time, AV_TIME_BASE; at or before the file's start: its
// beginning) for lengthUs (≤ 0: to its end). Throws FFmpegException when the file or its
// decoder cannot be opened.
// The sound is measured as mixed to `layout` (the output's channel layout), as it will be
// heard.
TLoudness MeasureLoudness(const std::string &ffName, const AVInputFormat *format, int streamIndex,
    std::int64_t fromUs, std::int64_t lengthUs, const std::string &layout,
    const TMeasureStep &step);

// The loudnorm chain for a target (LUFS), a true-peak ceiling (dBTP) and the measured values:
// the sound mixed to the output's channel layout first, and given back in the given sample
// format and rate.
std::string LoudnormFilters(double targetLufs, double truePeak, const TLoudness &measured,
    const char *sampleFormat, int sampleRate, const std::string &layout);

// The targets the program offers, in LUFS; true peak is held at or below kTruePeakLimit.
inline constexpr double kTruePeakLimit = -1.0;
bool IsLoudnessTarget(int lufs);

} // namespace vm
