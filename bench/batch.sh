#!/usr/bin/env bash
# Large batches: peak memory and wall time of vidmarn-cli over 20, 200 and 2000 copies of a
# tiny clip (format 300, -j 2) under Debian's default soft limit of 1024 open files, and the
# cost per file beyond the conversion itself. Run after `./build.sh run` (or let this script
# build the release programs itself):
#     bench/batch.sh [COUNTS...]
# Writes the table to stdout and to bench/BATCH-RESULTS.md.
set -euo pipefail
cd "$(dirname "$0")/.."
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(20 200 2000)
[ -x build/bin/vidmarn-cli ] || { cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
                                  cmake --build build >/dev/null; }
command -v /usr/bin/time >/dev/null || { echo "needs GNU time (Debian package: time)" >&2; exit 2; }
cli=$PWD/build/bin/vidmarn-cli
work=$PWD/build/bench-batch
mkdir -p "$work"
clip=$work/tiny.mkv
[ -s "$clip" ] || ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=160x120:rate=25 -f lavfi \
    -i sine=frequency=440:sample_rate=44100 -t 1 -ac 2 -c:v mpeg4 -c:a mp2 "$clip"

# One run: "wall peakKiB converted failed" for a batch of n copies.
run_batch() {
    local n=$1 dir=$work/n$1
    mkdir -p "$dir/in"
    for i in $(seq "$n"); do
        [ -e "$dir/in/t$i.mkv" ] || ln "$clip" "$dir/in/t$i.mkv" 2>/dev/null || cp "$clip" "$dir/in/t$i.mkv"
    done
    rm -rf "$dir/out" && mkdir -p "$dir/out"
    # A soft limit of 1024 as Debian sets it (the program may raise it to the hard limit).
    (ulimit -S -n 1024
     cd "$dir/in" && /usr/bin/time -f "%e %M" -o "$dir/time.txt" \
         "$cli" -f 300 -j 2 --json -o "$dir/out" t*.mkv >"$dir/results.jsonl" 2>"$dir/err.txt") || true
    read -r wall peak <"$dir/time.txt"
    local converted failed
    converted=$(grep -c '"status":"converted"' "$dir/results.jsonl" || true)
    failed=$(grep -c '"status":"failed"' "$dir/results.jsonl" || true)
    echo "$wall $peak $converted $failed"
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
        read -r wall peak converted failed < <(run_batch "$n")
        per=$(echo "scale=1; $wall * 1000 / $n" | bc)
        echo "| $n | $wall | $(echo "scale=1; $peak / 1024" | bc) | $converted | $failed | $per |"
    done
} | tee bench/BATCH-RESULTS.md.part
mv bench/BATCH-RESULTS.md.part bench/BATCH-RESULTS.md
