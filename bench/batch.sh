#!/usr/bin/env bash
# Large batches: peak memory and wall time of vidmarn-cli over 20, 200 and 2000 copies of a
# tiny clip (format 300, -j 2) under Debian's default soft limit of 1024 open files, and the
# cost per file beyond the conversion itself (wall time per file less the files' own run
# times, from the --json lines, shared by the two workers). Then the window: the main window
# with 5 and 500 rows of a tiny sound added and converted (the window test of a full list,
# built in build-bench as a release build; needs an X server, Xvfb is started if DISPLAY is
# unset). Run after `./build.sh run` (or let this script build the release programs itself):
#     bench/batch.sh [COUNTS...]
# Writes the tables to stdout and to bench/BATCH-RESULTS.md.
set -euo pipefail
cd "$(dirname "$0")/.."
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(20 200 2000)
[ -x build/bin/vidmarn-cli ] || { cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
                                  cmake --build build >/dev/null; }
command -v /usr/bin/time >/dev/null || { echo "needs GNU time (Debian package: time)" >&2; exit 2; }
cli=$PWD/build/bin/vidmarn-cli
window_test=$PWD/build-bench/bin/vidmarn_largebatchwindowtest
if [ ! -x "$window_test" ]; then
    cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVIDMARN_TESTS=ON >/dev/null
    cmake --build build-bench --target vidmarn_largebatchwindowtest >/dev/null
fi
if [ -z "${DISPLAY:-}" ]; then
    export DISPLAY=:91
    Xvfb "$DISPLAY" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb=$!
    trap 'kill $xvfb' EXIT
    for _ in $(seq 100); do [ -S /tmp/.X11-unix/X91 ] && break; sleep 0.1; done
fi
work=$PWD/build/bench-batch
mkdir -p "$work"
clip=$work/tiny.mkv
[ -s "$clip" ] || ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=160x120:rate=25 -f lavfi \
    -i sine=frequency=440:sample_rate=44100 -t 1 -ac 2 -c:v mpeg4 -c:a mp2 "$clip"

# One run: "wall peakKiB converted failed runs" for a batch of n copies, j at a time (runs:
# the sum of the files' own run times from the --json lines).
run_batch() {
    local n=$1 jobs=${2:-2} dir=$work/n$1
    mkdir -p "$dir/in"
    for i in $(seq "$n"); do
        [ -e "$dir/in/t$i.mkv" ] || ln "$clip" "$dir/in/t$i.mkv" 2>/dev/null || cp "$clip" "$dir/in/t$i.mkv"
    done
    rm -rf "$dir/out" && mkdir -p "$dir/out"
    # A soft limit of 1024 as Debian sets it (the program may raise it to the hard limit).
    (ulimit -S -n 1024
     cd "$dir/in" && /usr/bin/time -f "%e %M" -o "$dir/time.txt" \
         "$cli" -f 300 -j "$jobs" --json -o "$dir/out" t*.mkv >"$dir/results.jsonl" 2>"$dir/err.txt") || true
    read -r wall peak <"$dir/time.txt"
    local converted failed
    converted=$(grep -c '"status":"converted"' "$dir/results.jsonl" || true)
    failed=$(grep -c '"status":"failed"' "$dir/results.jsonl" || true)
    local runs
    runs=$(grep '"status":' "$dir/results.jsonl" | grep -o '"seconds":[0-9.]*}$' | grep -o '[0-9.]*' \
        | paste -sd+ | bc)
    echo "$wall $peak $converted $failed ${runs:-0}"
}

# The window with n rows: "wall peakKiB".
run_window() {
    local n=$1
    VIDMARN_BATCH_ROWS=$n VIDMARN_TEST_SCRATCH=$work/window SDL_AUDIODRIVER=dummy \
        XDG_RUNTIME_DIR=$(mktemp -d) /usr/bin/time -f "%e %M" -o "$work/window-time.txt" \
        "$window_test" >"$work/window-$n.txt" 2>&1 || { tail -20 "$work/window-$n.txt" >&2; return 1; }
    cat "$work/window-time.txt"
}

# The conversion itself: one file on its own, the per-file time of 2 at once.
single=$(cd "$work" && rm -rf one && mkdir one && /usr/bin/time -f "%e" -o one.txt \
    "$cli" -f 300 -o one "$clip" >/dev/null 2>&1 && cat one.txt)

{
    echo "# Large batches (bench/batch.sh)"
    echo
    echo "vidmarn-cli -f 300 -j 2 on copies of a 1 s 160x120 clip, soft limit of 1024 open files,"
    echo "$(nproc) cores, release build, $(date -u +%Y-%m-%d). One file alone: ${single} s wall."
    echo
    echo "| files | wall s | peak memory MiB | converted | failed | per file ms |"
    echo "|---:|---:|---:|---:|---:|---:|"
    for n in "${counts[@]}"; do
        read -r wall peak converted failed runs < <(run_batch "$n")
        per=$(echo "scale=1; $wall * 1000 / $n" | bc)
        echo "| $n | $wall | $(echo "scale=1; $peak / 1024" | bc) | $converted | $failed | $per |"
    done
    # The cost per file beyond its conversion, one at a time so that runs do not overlap: the
    # wall time per file less the engine's own run per file.
    last=${counts[$((${#counts[@]} - 1))]}
    read -r wall peak converted failed runs < <(run_batch "$last" 1)
    echo
    echo "One at a time (-j 1), $last files: $(echo "scale=1; $wall * 1000 / $last" | bc) ms wall per file,"
    echo "$(echo "scale=1; $runs * 1000 / $last" | bc) ms of it the engine's own run: overhead per file"
    echo "$(echo "scale=1; ($wall - $runs) * 1000 / $last" | bc) ms ($converted converted, $failed failed)."
    echo
    echo "The window: rows of a 0.2 s sound added through the multiple-file add and converted to"
    echo "MP3 (format 200), soft limit of 256 open files, release build."
    echo
    echo "| rows | wall s | peak memory MiB |"
    echo "|---:|---:|---:|"
    for n in 5 500; do
        read -r wall peak < <(run_window "$n")
        echo "| $n | $wall | $(echo "scale=1; $peak / 1024" | bc) |"
    done
} | tee bench/BATCH-RESULTS.md.part
mv bench/BATCH-RESULTS.md.part bench/BATCH-RESULTS.md
