#!/usr/bin/env bash
# The preview player's peak memory while playing files of one kind but different lengths: the
# growth over the loaded libraries should not depend on the length (the queues bound it).
#     bench/player.sh
# Builds the release programs with the benchmarks when needed; writes bench/PLAYER-RESULTS.md.
set -euo pipefail
cd "$(dirname "$0")/.."
bench=build/bin/vidmarn_player_bench
[ -x "$bench" ] || { cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DVIDMARN_BENCH=ON >/dev/null
                     cmake --build build --target vidmarn_player_bench >/dev/null; }
media=build/bench/media
mkdir -p "$media"
for seconds in 10 60; do
    file=$media/hd$seconds.mp4
    [ -s "$file" ] || ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=25 \
        -f lavfi -i sine=frequency=440:sample_rate=48000 -t "$seconds" -ac 2 -c:v libx264 \
        -preset veryfast -b:v 8M -pix_fmt yuv420p -c:a aac -b:a 128k "$file"
done

table=("| file | size MiB | played s | libraries loaded KiB | peak KiB | growth KiB |" "|---|---|---|---|---|---|")
for seconds in 10 60; do
    file=$media/hd$seconds.mp4
    read -r base peak played < <("$bench" "$file" 8)
    size=$(( $(stat -c %s "$file") / 1048576 ))
    table+=("| 1080p H.264 8 Mbit/s, ${seconds} s | $size | $(echo "scale=1; $played / 1000000" | bc) | $base | $peak | $(( peak - base )) |")
done
{
    echo "# Preview player memory"
    echo
    echo "Peak resident memory while the player plays 8 s of each file (SDL's dummy drivers,"
    echo "release build, $(nproc) cores). Made by \`bench/player.sh\`."
    echo
    printf '%s\n' "${table[@]}"
} | tee bench/PLAYER-RESULTS.md
