#!/usr/bin/env bash
# Compares vidmarn-cli with the ffmpeg CLI given the same settings, case by case: wall time,
# CPU time and peak memory (median of RUNS runs each) and their ratios. Run from a clean
# clone after `./build.sh run` (or let this script build the release programs itself):
#     bench/run.sh [RUNS]
# Writes the table to stdout and to bench/RESULTS.md.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
[ -x build/bin/vidmarn-cli ] || { cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
                                  cmake --build build >/dev/null; }
command -v /usr/bin/time >/dev/null || { echo "needs GNU time (Debian package: time)" >&2; exit 2; }
cli=$PWD/build/bin/vidmarn-cli
work=$PWD/build/bench
media=$work/media
mkdir -p "$media"

make_media() {
    [ -s "$media/$1" ] && return 0
    shift_name=$1
    shift
    ffmpeg -nostdin -v error -y "$@" "$media/$shift_name"
}
make_media hd.mp4 -f lavfi -i testsrc2=size=1920x1080:rate=25 -f lavfi \
    -i sine=frequency=440:sample_rate=48000 -t 10 -ac 2 -c:v libx264 -preset veryfast \
    -pix_fmt yuv420p -c:a aac -b:a 128k
make_media sd.avi -f lavfi -i testsrc2=size=640x480:rate=25 -f lavfi \
    -i sine=frequency=440:sample_rate=44100 -t 20 -ac 2 -c:v mpeg4 -q:v 3 -c:a pcm_s16le
for i in 1 2 3 4; do
    [ -e "$media/part$i.avi" ] || cp "$media/sd.avi" "$media/part$i.avi"
done

# Median of the runs of one command: "wall cpu peakKiB".
measure() {
    local out=$work/out
    local results=()
    for _ in $(seq "$runs"); do
        rm -rf "$out" && mkdir -p "$out"
        /usr/bin/time -f "%e %U %S %M" -o "$work/time.txt" "$@" >/dev/null 2>&1
        read -r wall user sys peak < "$work/time.txt"
        results+=("$wall $(echo "$user + $sys" | bc) $peak")
    done
    printf '%s\n' "${results[@]}" | sort -n | sed -n "$(( (runs + 1) / 2 ))p"
}

# A table row: ours, the ffmpeg CLI with its default threads, and (optional) the ffmpeg CLI
# with one thread per codec.
row() {
    local name=$1 ours=$2 theirs=$3 single=${4:-"0 0 0"}
    read -r w1 c1 m1 <<< "$ours"
    read -r w2 c2 m2 <<< "$theirs"
    read -r w3 _ _ <<< "$single"
    printf '| %s | %.2f | %.2f | %.3f | %s | %.2f | %.2f | %d | %d | %.3f |\n' "$name" \
        "$w1" "$w2" "$(echo "$w1 / $w2" | bc -l)" \
        "$( [ "$w3" = 0 ] && echo "–" || printf '%.2f' "$w3")" "$c1" "$c2" "$m1" "$m2" \
        "$(echo "$m1 / $m2" | bc -l)"
}

# The same ffmpeg command with its default threads and with one thread per codec:
# "default|single" measurements.
ffmpeg_both() {
    local args=("$@")
    local last=$(( ${#args[@]} - 1 ))
    measure ffmpeg -nostdin -y "${args[@]}"
    # One thread per codec: before the input for its decoder, before the output for the encoder.
    measure ffmpeg -nostdin -y -threads 1 -filter_threads 1 "${args[@]:0:$last}" -threads 1 \
        "${args[$last]}"
}

out=$work/out
declare -a table
table+=("| case | vidmarn s | ffmpeg s | wall ratio | ffmpeg 1-thread s | vidmarn CPU s | ffmpeg CPU s | vidmarn KiB | ffmpeg KiB | memory ratio |")
table+=("|---|---|---|---|---|---|---|---|---|---|")

# Format 300: MPEG-4 (DX50) 528 kbit/s 640x480 25 fps, MP3 128 kbit/s 44.1 kHz stereo.
ours=$(measure "$cli" -f 300 -o "$out" "$media/hd.mp4")
both=$(ffmpeg_both -i "$media/hd.mp4" \
    -c:v mpeg4 -vtag DX50 -b:v 528k -s 640x480 -r 25 -c:a libmp3lame -b:a 128k -ar 44100 \
    -ac 2 "$out/hd.avi")
theirs=$(echo "$both" | sed -n 1p)
single=$(echo "$both" | sed -n 2p)
table+=("$(row "300 MPEG-4 AVI from 1080p H.264" "$ours" "$theirs" "$single")")

# Format 111: H.264 in MP4, 1024x768, AAC.
ours=$(measure "$cli" -f 111 -o "$out" "$media/sd.avi")
both=$(ffmpeg_both -i "$media/sd.avi" \
    -c:v libx264 -preset medium -b:v 1500k -s 1024x768 -r 25 -c:a aac -b:a 128k -ar 44100 \
    -ac 2 "$out/sd.mp4")
theirs=$(echo "$both" | sed -n 1p)
single=$(echo "$both" | sed -n 2p)
table+=("$(row "111 H.264 MP4 (libx264)" "$ours" "$theirs" "$single")")

# Format 19: DVD PAL with MP3 sound.
ours=$(measure "$cli" -f 19 -o "$out" "$media/sd.avi")
both=$(ffmpeg_both -i "$media/sd.avi" -target pal-dvd -c:a libmp3lame "$out/sd_PAL.mpg")
theirs=$(echo "$both" | sed -n 1p)
single=$(echo "$both" | sed -n 2p)
table+=("$(row "19 DVD PAL" "$ours" "$theirs" "$single")")

# Format 200: MP3 128 kbit/s 48 kHz stereo.
ours=$(measure "$cli" -f 200 -o "$out" "$media/sd.avi")
theirs=$(measure ffmpeg -nostdin -y -i "$media/sd.avi" -vn -c:a libmp3lame -b:a 128k \
    -ar 48000 -ac 2 "$out/sd.mp3")
table+=("$(row "200 MP3 audio only" "$ours" "$theirs")")

# Four files, two at a time against one after another.
parts=("$media"/part{1,2,3,4}.avi)
ours=$(measure "$cli" -f 300 -j 2 -o "$out" "${parts[@]}")
theirs=$(measure "$cli" -f 300 -j 1 -o "$out" "${parts[@]}")
table+=("$(row "4 files: --parallel 2 vs one after another" "$ours" "$theirs")")

{
    echo "# Benchmark results"
    echo
    echo "Produced by \`bench/run.sh $runs\` on $(date -u +%Y-%m-%d), $(nproc) cores,"
    echo "$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), median of $runs runs."
    echo "Ratios are vidmarn ÷ the ffmpeg CLI with its default threads (what a user runs); the"
    echo "ffmpeg 1-thread column is the same command with one thread per codec. Last row: two at a"
    echo "time ÷ one after another."
    echo
    printf '%s\n' "${table[@]}"
} | tee bench/RESULTS.md
