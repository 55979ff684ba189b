#!/usr/bin/env bash
# Compares vidmarn-cli, side by side in one run, with what a user would run instead: the ffmpeg
# CLI with its default threads, the same command with one thread per codec, and HandBrakeCLI
# (Debian package handbrake-cli) where it makes the same kind of output. Wall time, CPU time
# and peak memory, median of RUNS runs each, and their ratios. Run after `./build.sh run` (or
# let this script build the release programs itself):
#     bench/run.sh [RUNS]        (default 5)
# Writes the table to stdout and to bench/RESULTS.md, keeping that file's "## Reading" section.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
[ -x build/bin/vidmarn-cli ] || { cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
                                  cmake --build build >/dev/null; }
command -v /usr/bin/time >/dev/null || { echo "needs GNU time (Debian package: time)" >&2; exit 2; }
handbrake=$(command -v HandBrakeCLI || true)
cli=$PWD/build/bin/vidmarn-cli
work=$PWD/build/bench
media=$work/media
out=$work/out
mkdir -p "$media"

make_media() {
    local name=$1
    shift
    [ -s "$media/$name" ] || ffmpeg -nostdin -v error -y "$@" "$media/$name"
}
# A film as users have them: 1080p H.264 with long GOPs and B-frames, AAC stereo at 48 kHz.
make_media hd.mp4 -f lavfi -i testsrc2=size=1920x1080:rate=25 -f lavfi \
    -i sine=frequency=440:sample_rate=48000 -t 30 -ac 2 -c:v libx264 -preset veryfast -g 250 \
    -bf 3 -pix_fmt yuv420p -c:a aac -b:a 128k
make_media part.mp4 -f lavfi -i testsrc2=size=1920x1080:rate=25 -f lavfi \
    -i sine=frequency=660:sample_rate=48000 -t 10 -ac 2 -c:v libx264 -preset veryfast -g 250 \
    -bf 3 -pix_fmt yuv420p -c:a aac -b:a 128k
for i in 1 2 3 4; do
    [ -e "$media/part$i.mp4" ] || cp "$media/part.mp4" "$media/part$i.mp4"
done

# Median of the runs of one command: "wall cpu peakKiB" (the median by wall time).
measure() {
    local results=()
    for _ in $(seq "$runs"); do
        rm -rf "$out" && mkdir -p "$out"
        /usr/bin/time -f "%e %U %S %M" -o "$work/time.txt" "$@" >/dev/null 2>&1 \
            || { echo "failed: $*" >&2; exit 1; }
        read -r wall user sys peak < "$work/time.txt"
        results+=("$wall $(echo "$user + $sys" | bc) $peak")
    done
    printf '%s\n' "${results[@]}" | sort -n | sed -n "$(( (runs + 1) / 2 ))p"
}

# One ffmpeg command with its default threads, then with one thread per codec (before the
# input for its decoder, before the output for the encoder and the filters).
ffmpeg_default() { measure ffmpeg -nostdin -y "$@"; }
ffmpeg_single() {
    local args=("$@")
    local last=$(( ${#args[@]} - 1 ))
    measure ffmpeg -nostdin -y -threads 1 "${args[@]:0:$last}" -threads 1 -filter_threads 1 \
        "${args[$last]}"
}

wall() { echo "$1" | cut -d' ' -f1; }
ratio() { printf '%.3f' "$(echo "$1 / $2" | bc -l)"; }

# A table row: ours and theirs ("wall cpu KiB"), then the optional one-thread and HandBrake walls.
row() {
    local name=$1 ours=$2 theirs=$3 single=${4:-–} hb=${5:-–}
    read -r w1 c1 m1 <<< "$ours"
    read -r w2 c2 m2 <<< "$theirs"
    printf '| %s | %.2f | %.2f | %s | %s | %s | %.2f | %.2f | %d | %d | %s |\n' "$name" "$w1" "$w2" \
        "$(ratio "$w1" "$w2")" "$single" "$hb" "$c1" "$c2" "$(( m1 / 1024 ))" "$(( m2 / 1024 ))" \
        "$(ratio "$m1" "$m2")"
}

declare -a table
table+=("| case | vidmarn s | ffmpeg s | wall ratio | ffmpeg 1-thread s | HandBrakeCLI s | vidmarn CPU s | ffmpeg CPU s | vidmarn MiB | ffmpeg MiB | memory ratio |")
table+=("|---|---|---|---|---|---|---|---|---|---|---|")
hd=$media/hd.mp4

# Format 300: MPEG-4 (DX50) 528 kbit/s 640x480 25 fps, MP3 128 kbit/s 44.1 kHz stereo.
args=(-i "$hd" -c:v mpeg4 -vtag DX50 -b:v 528k -s 640x480 -r 25 -c:a libmp3lame -b:a 128k \
    -ar 44100 -ac 2 "$out/hd.avi")
ours=$(measure "$cli" -f 300 -o "$out" "$hd")
theirs=$(ffmpeg_default "${args[@]}")
table+=("$(row "300 MPEG-4 AVI 640×480" "$ours" "$theirs" "$(wall "$(ffmpeg_single "${args[@]}")")")")

# Format 111: H.264 (libx264, its medium preset) 1200 kbit/s 1024x768 in MP4, AAC 128 kbit/s.
args=(-i "$hd" -c:v libx264 -b:v 1200k -s 1024x768 -r 25 -c:a aac -b:a 128k -ar 44100 -ac 2 \
    "$out/hd.mp4")
ours=$(measure "$cli" -f 111 -o "$out" "$hd")
theirs=$(ffmpeg_default "${args[@]}")
hb=–
if [ -n "$handbrake" ]; then
    hb=$(wall "$(measure "$handbrake" -i "$hd" -o "$out/hb.mp4" --crop 0:0:0:0 \
        --custom-anamorphic --pixel-aspect 1:1 --no-keep-display-aspect -w 1024 -l 768 -e x264 \
        --encoder-preset medium -b 1200 -r 25 --cfr -E av_aac -B 128 -R 44.1 --mixdown stereo)")
fi
table+=("$(row "111 H.264 MP4 1024×768" "$ours" "$theirs" "$(wall "$(ffmpeg_single "${args[@]}")")" "$hb")")

# Format 19: DVD PAL 16:9 with MP3 sound.
args=(-i "$hd" -target pal-dvd -aspect 16:9 -c:a libmp3lame -b:a 320k "$out/hd.mpg")
ours=$(measure "$cli" -f 19 -o "$out" "$hd")
theirs=$(ffmpeg_default "${args[@]}")
table+=("$(row "19 DVD PAL" "$ours" "$theirs" "$(wall "$(ffmpeg_single "${args[@]}")")")")

# Format 200: MP3 128 kbit/s 48 kHz stereo (the pictures are not decoded).
ours=$(measure "$cli" -f 200 -o "$out" "$hd")
theirs=$(ffmpeg_default -i "$hd" -vn -c:a libmp3lame -b:a 128k -ar 48000 -ac 2 "$out/hd.mp3")
table+=("$(row "200 MP3 sound only" "$ours" "$theirs")")

# Four 10 s 1080p files to format 300: one at a time (the window's way) against two at a time.
parts=("$media"/part{1,2,3,4}.mp4)
ours=$(measure "$cli" -f 300 -j 1 -o "$out" "${parts[@]}")
theirs=$(measure "$cli" -f 300 -j 2 -o "$out" "${parts[@]}")
table+=("$(row "4 files: one at a time ÷ --parallel 2" "$ours" "$theirs")")

{
    echo "# Benchmark results"
    echo
    echo "Produced by \`bench/run.sh $runs\` on $(date -u +%Y-%m-%d), $(nproc) cores,"
    echo "$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), median of $runs runs."
    echo "Source: 1080p H.264 (GOP 250, 3 B-frames) with AAC, 30 s; the batch: four 10 s copies."
    echo "Ratios are vidmarn ÷ the ffmpeg CLI with its default threads (what a user runs); the"
    echo "1-thread column is that command with one thread per codec and filter; HandBrakeCLI makes"
    echo "the same H.264 MP4 (size, rate, x264 preset, bit rates). Last row: vidmarn-cli -j 1 in the"
    echo "vidmarn column, -j 2 in the ffmpeg column."
    echo
    printf '%s\n' "${table[@]}"
} | tee "$work/results.md"
reading=$(sed -n '/^## Reading/,$p' bench/RESULTS.md 2>/dev/null || true)
{
    cat "$work/results.md"
    [ -z "$reading" ] || printf '\n%s\n' "$reading"
} > bench/RESULTS.md
