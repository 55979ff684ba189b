// Output files that tell the truth: written under a temporary name beside the final one,
// checked when the run has written them, and given their final name (or removed) at the end.
#include "FFmpeg/TCustomFFmpeg.h"
#include "FFmpeg/TranscodeRun.h"
#include "FFmpegErrors.h"
#include "FFmpegLoader/TFFmpegLoader.h"
#include "MediaText.h"
#include "TextFormat.h"
#include "UnicodeProtocol/UnicodeProtocol.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <system_error>

namespace vm {

namespace {

// Shortfalls under this many microseconds are allowed whatever the length: the last frame of
// a very short file.
constexpr std::int64_t kLengthSlackUs = 100000;
// The share of the expected length an output must reach.
constexpr double kLengthShare = 0.95;

std::string Seconds(std::int64_t us)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(us) / 1e6);
    return text;
}

const char *KindWord(AVMediaType type)
{
    switch (type) {
    case AVMEDIA_TYPE_VIDEO:
        return "pictures";
    case AVMEDIA_TYPE_AUDIO:
        return "sound";
    default:
        return "subtitles";
    }
}

// One frame of a stream (µs): the longer of the source's and the output's, as far as known.
std::int64_t FrameLengthUs(const TOutputStream &ost, const TInputStream &ist)
{
    const AVStream &source = *ist.Stream;
    const AVCodecContext &encoder = *ost.Encoder;
    std::int64_t frame = 0;
    const auto longest = [&frame](std::int64_t count, AVRational unit) {
        if (count > 0 && unit.num > 0 && unit.den > 0) {
            frame = std::max(frame, ff::av_rescale_q(count, unit, AV_TIME_BASE_Q));
        }
    };
    if (source.codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
        const AVRational rate
            = source.avg_frame_rate.num > 0 ? source.avg_frame_rate : source.r_frame_rate;
        longest(1, AVRational {rate.den, rate.num});
        if (ost.EncodingNeeded) {
            longest(1, AVRational {encoder.framerate.den, encoder.framerate.num});
        }
    } else if (source.codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
        longest(source.codecpar->frame_size, AVRational {1, source.codecpar->sample_rate});
        if (ost.EncodingNeeded) {
            longest(encoder.frame_size, AVRational {1, encoder.sample_rate});
        }
    }
    return frame;
}

} // namespace

bool WritesThroughPartFile(const std::string &fileName)
{
    if (fileName.empty()) {
        return false;
    }
    const std::size_t colon = fileName.find(':');
    const std::size_t slash = fileName.find('/');
    if (colon != std::string::npos && (slash == std::string::npos || colon < slash)) {
        return false; // a protocol ("pipe:", "http://", …)
    }
    struct stat info
    {
    };
    if (::stat(fileName.c_str(), &info) == 0) {
        return S_ISREG(info.st_mode); // not a device or a pipe
    }
    return errno == ENOENT;
}

void TCustomFFmpeg::OpenOutputFiles()
{
    for (auto &owner : job_.OutputOwners) {
        AVFormatContext *context = owner->Context.get();
        if ((context->oformat->flags & AVFMT_NOFILE) || context->pb) {
            continue;
        }
        const std::string fileName = FromFFmpegName(context->url);
        std::string target = context->url;
        if (WritesThroughPartFile(fileName)) {
            RemoveStalePrivateFiles(fileName, kPartSuffix);
            try {
                owner->Part = std::make_unique<TPrivateFile>(fileName, kPartSuffix);
            } catch (const std::system_error &e) {
                throw FFmpegException(FormatAvError(fileName, AVERROR(e.code().value())));
            }
            owner->FinalName = fileName;
            owner->FinalBefore = TFileIdentity::Of(fileName);
            owner->PartName = owner->Part->Name();
            target = ToFFmpegName(owner->PartName);
            // Muxers that reopen their file do so by this name.
            ff::av_free(context->url);
            context->url = ff::av_strdup(target.c_str());
        }
        if (const int error = OpenAvio(&context->pb, target, AVIO_FLAG_WRITE); error < 0) {
            throw FFmpegException(FormatAvError(fileName, error));
        }
    }
}

void TCustomFFmpeg::PublishOutputFile(TOutputFile &owner)
{
    struct stat info
    {
    };
    const bool written = ::stat(owner.PartName.c_str(), &info) == 0 && info.st_size > 0;
    if (!state_.Failed && written) {
        // A stopped output is cut short: it never takes the name of a finished one.
        const bool finished = state_.Finished;
        const std::string stopped = StoppedOutputName(owner.FinalName);
        if (MoveIntoPlace(owner, finished ? owner.FinalName : stopped)) {
            owner.Part->Keep();
            if (finished) {
                ::unlink(stopped.c_str()); // an earlier stopped attempt at this output
                CheckTargetSize(owner.FinalName);
            } else {
                Log(llWarning,
                    owner.FinalName + ": stopped; what was written is kept as " + stopped);
            }
        }
    }
    owner.Part.reset(); // removes the part file unless it took its name
    owner.PartName.clear();
}

// Renames the part file to `target`. What was under the final name when the run began is
// replaced as the user chose; a file that appeared there meanwhile (another program, another
// run of the same name) is kept, and the output takes the next "(New_n)" name beside it.
bool TCustomFFmpeg::MoveIntoPlace(TOutputFile &owner, const std::string &target)
{
    const bool replaceable
        = target != owner.FinalName || TFileIdentity::Of(target) == owner.FinalBefore;
    int error = 0;
    std::string name = target;
    if (replaceable) {
        error = ::rename(owner.PartName.c_str(), target.c_str()) == 0 ? 0 : errno;
    } else {
        name = FirstFreeName(target, [&owner, &error](const std::string &candidate) {
            error = RenameNoReplace(owner.PartName, candidate) ? 0 : errno;
            return error != EEXIST;
        });
        if (!error) {
            owner.FinalName = name;
            Log(llWarning,
                target
                    + ": a file of this name appeared during the conversion; the output is "
                      "written as "
                    + name);
        }
    }
    if (error) {
        state_.Failed = true;
        state_.ErrorMessage = FormatAvError(name, AVERROR(error));
        Log(llError, state_.ErrorMessage);
    }
    return !error;
}

void TCustomFFmpeg::CheckTargetSize(const std::string &fileName)
{
    constexpr double kTolerance = 0.10;
    struct stat info
    {
    };
    if (Options.TargetSizeBytes <= 0 || ::stat(fileName.c_str(), &info) != 0) {
        return;
    }
    const double ratio
        = static_cast<double>(info.st_size) / static_cast<double>(Options.TargetSizeBytes);
    if (std::abs(ratio - 1) > kTolerance) {
        AddRunWarning(Format("%s: %.2f MB instead of the %.2f MB aimed at (%+.0f %%)",
            fileName.c_str(), static_cast<double>(info.st_size) / 1e6,
            static_cast<double>(Options.TargetSizeBytes) / 1e6, (ratio - 1) * 100));
    }
}

void TCustomFFmpeg::AddRunWarning(const std::string &text)
{
    Log(llWarning, text);
    state_.Warning += (state_.Warning.empty() ? "" : "; ") + text;
}

// How long an output file lasts when this run wrote it whole, and by how much it may fall
// short of that: as far as each of its streams went. Encoded sound lasts the samples written
// (holes the output closed are not counted); encoded pictures last to the end of the source's
// last picture, its own duration counted; copies as far as the packets copied. The container's
// own length plays no part. The slack is at least one frame of any of its streams.
TCustomFFmpeg::TExpectedLength TCustomFFmpeg::ExpectedLength(
    const TRun &run, const TOutputFile &owner) const
{
    TExpectedLength expected;
    for (const auto &ost : run.Ost) {
        const AVMediaType type = ost->Stream->codecpar->codec_type;
        if (job_.OutputFiles[static_cast<std::size_t>(ost->FileIndex)] != &owner
            || (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO)) {
            continue;
        }
        const TInputStream &ist = *run.Ist[static_cast<std::size_t>(ost->SourceIndex)];
        std::int64_t end = 0;
        if (type == AVMEDIA_TYPE_AUDIO && ost->EncodingNeeded) {
            end = ost->AudioStarted ? ff::av_rescale_q(ost->SyncOpts,
                      AVRational {1, std::max(ost->Encoder->sample_rate, 1)}, AV_TIME_BASE_Q)
                                    : 0;
        } else if (ist.NextPts != AV_NOPTS_VALUE) {
            end = ist.NextPts - Options.StartTime;
        }
        expected.LengthUs = std::max(expected.LengthUs, end);
        expected.SlackUs = std::max(expected.SlackUs, FrameLengthUs(*ost, ist));
    }
    if (Options.RecordingTime != kUnlimitedTime) {
        expected.LengthUs = std::min(expected.LengthUs, Options.RecordingTime);
    }
    return expected;
}

// Limits the user set make an output shorter on purpose: its length is not checked then.
bool TCustomFFmpeg::LengthLimited() const
{
    const bool frameLimit = std::any_of(Options.Kind.begin(), Options.Kind.end(),
        [](const TKindOptions &kind) { return kind.MaxFrames != kNoFrameLimit; });
    return frameLimit || Options.LimitFileSize > 0 || Options.Shortest;
}

void TCustomFFmpeg::CheckOutputs(const TRun &run)
{
    for (std::size_t i = 0; i < job_.OutputOwners.size(); ++i) {
        const TOutputFile &owner = *job_.OutputOwners[i];
        if (owner.PartName.empty()) {
            continue; // not a plain file: nothing to read back
        }
        double written = 0;
        for (const auto &ost : run.Ost) {
            if (job_.OutputFiles[static_cast<std::size_t>(ost->FileIndex)] == &owner) {
                written = std::max(written, ost->WrittenTime);
            }
        }
        const TExpectedLength expected
            = LengthLimited() ? TExpectedLength {} : ExpectedLength(run, owner);
        CheckOutputFile(owner, expected, static_cast<std::int64_t>(written * 1e6));
    }
}

void TCustomFFmpeg::CheckOutputFile(
    const TOutputFile &owner, const TExpectedLength &expected, std::int64_t writtenUs)
{
    const std::string name = owner.FinalName;
    AVFormatContext *opened = nullptr;
    if (const int error = OpenInputFile(&opened, ToFFmpegName(owner.PartName), nullptr, nullptr);
        error < 0) {
        throw FFmpegException(
            name + ": the written file cannot be read back (" + AvErrorText(error) + ")");
    }
    const TInputContextPtr file(opened);
    if (const int error = ff::avformat_find_stream_info(opened, nullptr); error < 0) {
        throw FFmpegException(
            name + ": the written file cannot be read back (" + AvErrorText(error) + ")");
    }
    const AVFormatContext *made = owner.Context.get();
    for (unsigned s = 0; s < made->nb_streams; ++s) {
        const AVMediaType type = made->streams[s]->codecpar->codec_type;
        const bool found = std::any_of(opened->streams, opened->streams + opened->nb_streams,
            [type](const AVStream *stream) { return stream->codecpar->codec_type == type; });
        if (!found) {
            throw FFmpegException(name + ": the written file has no " + KindWord(type));
        }
    }
    // A container that cannot tell its length is measured by what the run wrote.
    const std::int64_t length = opened->duration > 0 ? opened->duration : writtenUs;
    const std::int64_t shortfall = std::max({expected.SlackUs, kLengthSlackUs,
        static_cast<std::int64_t>(static_cast<double>(expected.LengthUs) * (1 - kLengthShare))});
    if (expected.LengthUs > 0 && length + shortfall < expected.LengthUs) {
        throw FFmpegException(name + ": the written file lasts " + Seconds(length) + " s of "
            + Seconds(expected.LengthUs) + " s");
    }
}

} // namespace vm
