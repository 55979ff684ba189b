/*
 * Tracks per-file progress and turns it into speeds and times left for a batch. Each file's slot
 * goes through SetSource, Started (or the first Progress) and Ended, indexed by its position.
 * Speed and FileLeftSeconds use one file's own progress. Position estimates the whole batch from
 * source lengths and the pace since the batch start.
 */
#include "catalogue/BatchTimes.h"

#include <algorithm>

namespace vm {

TBatchTimes::TBatchTimes(std::size_t files, TClock::time_point start) : start_(start), files_(files)
{
}

void TBatchTimes::SetSource(std::size_t file, std::int64_t sourceUs)
{
    // A negative length is stored as 0, which counts as unknown.
    files_[file].SourceUs = std::max<std::int64_t>(sourceUs, 0);
}

void TBatchTimes::Started(std::size_t file, TClock::time_point now)
{
    files_[file].Started = true;
    files_[file].StartedAt = now;
}

void TBatchTimes::Progress(std::size_t file, std::int64_t doneUs, std::int64_t totalUs)
{
    TFile &f = files_[file];
    // A file that reports progress without Started is started here, timed from this call.
    if (!f.Started) {
        Started(file);
    }
    f.Done = doneUs;
    f.Total = totalUs;
}

void TBatchTimes::Ended(std::size_t file)
{
    files_[file].Ended = true;
}

double TBatchTimes::Speed(std::size_t file, TClock::time_point now) const
{
    const TFile &f = files_[file];
    const double wall = std::chrono::duration<double>(now - f.StartedAt).count();
    // Example: 30 s converted in 10 s of wall time gives 3.0.
    return f.Started && wall > 0 ? static_cast<double>(f.Done) / 1e6 / wall : 0;
}

double TBatchTimes::FileLeftSeconds(std::size_t file, TClock::time_point now) const
{
    const TFile &f = files_[file];
    const double speed = Speed(file, now);
    // Example: total 90 s, 30 s done, speed 3 gives 20 s.
    return f.Total > 0 && speed > 0
        ? static_cast<double>(std::max<std::int64_t>(f.Total - f.Done, 0)) / 1e6 / speed
        : -1;
}

double TBatchTimes::ElapsedSeconds(TClock::time_point now) const
{
    return std::chrono::duration<double>(now - start_).count();
}

TBatchTimes::TPosition TBatchTimes::Position(TClock::time_point now) const
{
    TPosition position;
    position.Files = static_cast<int>(files_.size());
    double known = 0, done = 0;
    int knownCount = 0, unknownCount = 0;
    for (const TFile &f : files_) {
        position.Ended += f.Ended ? 1 : 0;
        position.Running += f.Started && !f.Ended ? 1 : 0;
        if (f.SourceUs > 0) {
            known += static_cast<double>(f.SourceUs);
            ++knownCount;
            // Running files count at most their source length; ended files count in full.
            done += f.Ended ? static_cast<double>(f.SourceUs)
                            : static_cast<double>(std::min(f.Done, f.SourceUs));
        } else if (!f.Ended) {
            ++unknownCount;
        }
    }
    const double elapsed = ElapsedSeconds(now);
    if (knownCount > 0 && done > 0 && elapsed > 0) {
        // Unknown, unended files count as the average known length. Example: 60 s + 120 s known
        // and one unknown gives 270; 90 done in 30 s leaves (270 − 90) / 3 = 60 s.
        const double total = known + unknownCount * known / knownCount;
        position.LeftSeconds = (total - done) / (done / elapsed);
    }
    return position;
}

} // namespace vm
