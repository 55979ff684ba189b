#!/usr/bin/env bash
# bench/window-parallel.sh [RUNS]: the main window converting 4 files 2 at a time against
# `vidmarn-cli -j 2` on the same files, both release builds (built in build-bench when
# missing; needs an X server, Xvfb is started if DISPLAY is unset). Each side runs RUNS times
# (default 3), alternating, and the medians are compared (goal: window ≤ 1.05 × CLI). The
# window's time runs from "转换" to the batch end; the CLI's is the whole process, its start
# and adds included, so the comparison leans against the CLI.
# Writes the table to stdout and to bench/WATCH-PARALLEL-RESULTS.md.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
format=300 # 电脑上使用的AVI视频: MPEG-4 Part 2 and MP3
build=$PWD/build-bench
if [ ! -x "$build/bin/vidmarn_window_parallel" ] || [ ! -x "$build/bin/vidmarn-cli" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVIDMARN_TESTS=ON \
        -DVIDMARN_BENCH=ON >/dev/null
    cmake --build "$build" --target vidmarn_window_parallel vidmarn-cli >/dev/null
fi
command -v /usr/bin/time >/dev/null || { echo "needs GNU time (Debian package: time)" >&2; exit 2; }
if [ -z "${DISPLAY:-}" ]; then
    fdfile=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fdfile" 2>/dev/null &
    xvfb=$!
    trap 'kill $xvfb; rm -f "$fdfile"' EXIT
    for _ in $(seq 100); do [ -s "$fdfile" ] && break; sleep 0.1; done
    export DISPLAY=":$(head -n1 "$fdfile")"
fi
work=$PWD/build-bench/bench-parallel
mkdir -p "$work"
files=()
for i in 1 2 3 4; do
    f=$work/in$i.mkv
    # 20 s of 640x360 with sound, each file a little different.
    [ -s "$f" ] || ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=640x360:rate=25" \
        -f lavfi -i "sine=frequency=$((300 + 100 * i)):sample_rate=44100" -t 20 -ac 2 \
        -c:v libx264 -preset veryfast -c:a aac "$f"
    files+=("$f")
done

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
: >"$work/window.txt"
: >"$work/cli.txt"
for _ in $(seq "$runs"); do
    # The window in Chinese, whose status texts the bench program reads.
    VIDMARN_TEST_SCRATCH=$work SDL_AUDIODRIVER=dummy XDG_RUNTIME_DIR=$(mktemp -d) \
        DBUS_SESSION_BUS_ADDRESS=disabled: LANG=zh_CN.UTF-8 LANGUAGE=zh_CN \
        "$build/bin/vidmarn_window_parallel" "$format" 2 "${files[@]}" >>"$work/window.txt"
    rm -rf "$work/cli-out" && mkdir -p "$work/cli-out"
    /usr/bin/time -f "%e" -a -o "$work/cli.txt" \
        "$build/bin/vidmarn-cli" -f "$format" -j 2 -o "$work/cli-out" "${files[@]}" >/dev/null 2>&1
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
window=$(median <"$work/window.txt")
cli=$(median <"$work/cli.txt")
{
    echo "# The window converting several files at once (bench/window-parallel.sh)"
    echo
    echo "4 files of 20 s 640x360 H.264 + AAC to format $format (MPEG-4 Part 2 AVI), 2 at a time,"
    echo "release builds, $(nproc) cores, $(date -u +%Y-%m-%d), median of $runs runs each,"
    echo "alternating. Load average before: $load_before; after: $load_after."
    echo
    echo "| side | runs (s) | median s |"
    echo "|---|---|---:|"
    echo "| window, 同时进行转换的文件个数 2 | $(paste -sd' ' "$work/window.txt") | $window |"
    echo "| vidmarn-cli -j 2 | $(paste -sd' ' "$work/cli.txt") | $cli |"
    echo
    echo "Window / CLI: $(echo "scale=3; $window / $cli" | bc) (goal ≤ 1.05)."
} | tee bench/WATCH-PARALLEL-RESULTS.md.part
mv bench/WATCH-PARALLEL-RESULTS.md.part bench/WATCH-PARALLEL-RESULTS.md
