#!/usr/bin/env bash
# The preview player's timing on 30 s of 1080p H.264 with sound, on SDL's dummy drivers: how
# many of the file's pictures are shown, and the largest distance between a shown picture and
# the sound's clock. Goal: every picture shown, the distance under one frame (40 ms).
#     bench/player-timing.sh
# Builds the release program with the benchmarks when needed; writes bench/PLAYER-TIMING.md.
set -euo pipefail
cd "$(dirname "$0")/.."
bench=build/bin/vidmarn_player_timing
[ -x "$bench" ] || { cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DVIDMARN_BENCH=ON >/dev/null
                     cmake --build build --target vidmarn_player_timing >/dev/null; }
media=build/bench/media
mkdir -p "$media"
file=$media/hd30.mp4
[ -s "$file" ] || ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=25 \
    -f lavfi -i sine=frequency=440:sample_rate=48000 -t 30 -ac 2 -c:v libx264 \
    -preset veryfast -b:v 8M -pix_fmt yuv420p -c:a aac -b:a 128k "$file"
pictures=$(ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets \
    -of csv=p=0 "$file")
read -r shown total offset played < <("$bench" "$file" "$pictures")
{
    echo "# Preview player timing"
    echo
    echo "30 s of 1080p H.264 (8 Mbit/s, 25 fps) with AAC sound, played whole on SDL's dummy"
    echo "drivers (release build, $(nproc) cores, load average $(cut -d' ' -f1 /proc/loadavg) at the"
    echo "end). Made by \`bench/player-timing.sh\`."
    echo
    echo "| pictures shown | pictures in the file | largest A/V offset ms | played s |"
    echo "|---|---|---|---|"
    echo "| $shown | $total | $offset | $played |"
} | tee bench/PLAYER-TIMING.md
