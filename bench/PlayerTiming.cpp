// Plays a whole file with the preview player on SDL's dummy drivers and reports how many of its
// pictures were shown and how far the pictures strayed from the sound:
//     vidmarn_player_timing FILE PICTURES
// prints "shown PICTURES largest-offset-ms played-s". Every picture shown and an offset under
// one frame is the goal.
#include "FFPlay/TCustomPlayer.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FILE PICTURES\n", argv[0]);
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
    if (!player.Open(argv[1], 0, false)) {
        std::fprintf(stderr, "%s\n", player.LastError().c_str());
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    // The file's length and a minute more for a machine that cannot keep up.
    const auto end = start + std::chrono::minutes(2);
    while (std::chrono::steady_clock::now() < end && player.State() != vm::psEnd) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const double played
        = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const vm::TCustomPlayer::TTimingStats stats = player.TimingStats();
    player.Close(true);
    std::printf(
        "%d %s %.1f %.1f\n", stats.PicturesShown, argv[2], stats.LargestAvOffset * 1000, played);
    return 0;
}
