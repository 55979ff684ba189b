#!/usr/bin/env bash
# bench/window-repeat.sh [RUNS]: runs every window test (or those VIDMARN_REPEAT_TESTS matches)
# RUNS times (default 20) beside a CPU load of one libx264 encode per core, stopping at the
# first failure; prints the load it ran beside and the result. Needs a built build-tests
# (./build.sh test); each window test starts its own Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-20}
cores=$(nproc)
load=()
stop_load() {
    for pid in "${load[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap stop_load EXIT
for _ in $(seq "$cores"); do
    ffmpeg -nostdin -loglevel error -f lavfi -i testsrc2=size=1280x720:rate=25 \
        -c:v libx264 -threads 1 -preset medium -f null - &
    load+=("$!")
done
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
start=$(date +%s)
status=0
# The large batch test is left out: it is one long conversion, not a window race.
ctest --test-dir build-tests -j 2 --timeout 300 --output-on-failure \
    -R "${VIDMARN_REPEAT_TESTS:-^app\.}" -E 'LargeBatchWindowTest' --repeat "until-fail:$runs" || status=$?
echo "runs: $runs, load: $cores x264 encodes, load average: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "time: $(( $(date +%s) - start )) s, result: $([ "$status" = 0 ] && echo passed || echo FAILED)"
exit "$status"
