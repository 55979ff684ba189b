#!/bin/sh
# The GNU parallel recipe of docs/SCALE-OUT.md on this machine (-S :): every job's exit code
# in the job log is 0, every output is a file ffprobe reads, every JSON line says converted,
# and a resumed run has nothing left to do.
#   scale_out_test.sh CLI MEDIA_DIR SCRATCH_DIR
set -eu
cli=$1
media=$2
dir=$3/ScaleOut
rm -rf "$dir"
mkdir -p "$dir"
cd "$dir"
for name in clip.avi sample.avi vp8.webm aac51.mp4; do
    cp "$media/$name" .
done
parallel --will-cite -S : --joblog jobs.log \
    "mkdir -p out && '$cli' -f 300 --overwrite --json -o out {}" \
    ::: clip.avi sample.avi vp8.webm aac51.mp4 >results.jsonl
fail() {
    echo "scale-out: $*" >&2
    exit 1
}
[ "$(awk 'NR > 1 && $7 != 0' jobs.log | wc -l)" -eq 0 ] || fail "a job failed: $(cat jobs.log)"
[ "$(awk 'NR > 1' jobs.log | wc -l)" -eq 4 ] || fail "not four jobs: $(cat jobs.log)"
for name in clip sample vp8 aac51; do
    ffprobe -v error -show_entries format=duration -of csv=p=0 "out/$name.avi" >/dev/null ||
        fail "out/$name.avi is not readable"
done
[ "$(grep -c '"status":"converted"' results.jsonl)" -eq 4 ] || fail "$(cat results.jsonl)"
parallel --will-cite -S : --joblog jobs.log --resume-failed \
    "'$cli' -f 300 --overwrite --json -o out {}" \
    ::: clip.avi sample.avi vp8.webm aac51.mp4 >resumed.jsonl
[ ! -s resumed.jsonl ] || fail "the resumed run converted again: $(cat resumed.jsonl)"
echo "scale-out: 4 files converted and collected"
