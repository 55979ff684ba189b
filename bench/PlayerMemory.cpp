// Plays a file with the preview player on SDL's dummy drivers and reports the process's peak
// memory before and after, and how much of the file was played:
//     vidmarn_player_bench FILE SECONDS
// prints "baselineKiB peakKiB playedMicroseconds". The player's memory is bounded by its
// queues (15 MiB of packets, two pictures, four subtitles), not by the file's length.
#include "FFPlay/TCustomPlayer.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

long PeakKiB()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FILE SECONDS\n", argv[0]);
        return 2;
    }
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    vm::TVAVevaza player;
    player.TriggerEventInMainThread = false;
    if (!player.LoadLibraries("")) {
        std::fprintf(stderr, "%s\n", player.LastError().c_str());
        return 1;
    }
    const long baseline = PeakKiB();
    if (!player.Open(argv[1], 0, false)) {
        std::fprintf(stderr, "%s\n", player.LastError().c_str());
        return 1;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[2]));
    while (std::chrono::steady_clock::now() < end && player.State() != vm::psEnd) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const long long played = player.CurrentPosition();
    player.Close(true);
    std::printf("%ld %ld %lld\n", baseline, PeakKiB(), played);
    return 0;
}
