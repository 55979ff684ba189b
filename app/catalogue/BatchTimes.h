// The times of a batch: each file's speed and time left, the batch's position and time left,
// from the lengths of the sources and the pace of the batch so far. Shared by the main
// window and vidmarn-cli; not thread-safe (its owner serialises the calls).
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

namespace vm {

class TBatchTimes
{
public:
    using TClock = std::chrono::steady_clock;

    struct TPosition
    {
        int Ended = 0;
        int Running = 0;
        int Files = 0;
        double LeftSeconds = -1; // -1 while there is nothing to estimate from
    };

    explicit TBatchTimes(std::size_t files = 0, TClock::time_point start = TClock::now());

    // The source's length (0 when unknown), known once the file is added.
    void SetSource(std::size_t file, std::int64_t sourceUs);
    void Started(std::size_t file, TClock::time_point now = TClock::now());
    // Where the file's run is: converted so far of its total (-1 unknown).
    void Progress(std::size_t file, std::int64_t doneUs, std::int64_t totalUs);
    void Ended(std::size_t file);

    bool IsStarted(std::size_t file) const { return files_[file].Started; }
    bool IsEnded(std::size_t file) const { return files_[file].Ended; }
    std::int64_t DoneUs(std::size_t file) const { return files_[file].Done; }
    std::int64_t TotalUs(std::size_t file) const { return files_[file].Total; }
    // The file's length: what its run reports once it runs, else its source's as added.
    std::int64_t LengthUs(std::size_t file) const
    {
        return files_[file].Total > 0 ? files_[file].Total : files_[file].SourceUs;
    }
    // × real time since the file started; 0 before.
    double Speed(std::size_t file, TClock::time_point now = TClock::now()) const;
    // -1 when unknown.
    double FileLeftSeconds(std::size_t file, TClock::time_point now = TClock::now()) const;
    // Files not added yet count as long as the average of the added ones.
    TPosition Position(TClock::time_point now = TClock::now()) const;
    double ElapsedSeconds(TClock::time_point now = TClock::now()) const;

private:
    struct TFile
    {
        bool Started = false;
        bool Ended = false;
        TClock::time_point StartedAt;
        std::int64_t Done = 0;
        std::int64_t Total = -1;
        std::int64_t SourceUs = 0;
    };

    TClock::time_point start_;
    std::vector<TFile> files_;
};

} // namespace vm
