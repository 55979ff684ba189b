#!/usr/bin/env bash
# Fuzzes every harness of fuzz/ for MINUTES minutes each (default 10), one after the other, and
# prints per harness the executions, executions per second, coverage and findings.
#   bench/fuzz.sh [MINUTES] [HARNESS...]   (default: every harness)
# Builds the harnesses with clang and libFuzzer in build-fuzz/. Each harness keeps its growing
# corpus in build-fuzz/work/<harness>/corpus (started from fuzz/corpus/<harness>) and its
# findings (crash-*, leak-*, timeout-*, oom-*) in build-fuzz/work/<harness>/findings. A run that
# stops at a finding starts again for the rest of the harness's time. A finding that is fixed
# goes to fuzz/regressions/<harness>/, which the test build replays.
set -euo pipefail
cd "$(dirname "$0")/.."
minutes=${1:-10}
seconds=$((minutes * 60))
harnesses=(set_option option_values extra_options apply_options ini_files x264_presets probe
    engine_run)
if [ $# -gt 1 ]; then
    harnesses=("${@:2}")
fi

dict_of() {
    case $1 in
    set_option | option_values | extra_options | apply_options) echo fuzz/dict/options.dict ;;
    x264_presets) echo fuzz/dict/x264.dict ;;
    ini_files) echo fuzz/dict/ini.dict ;;
    engine_run) echo fuzz/dict/engine.dict ;;
    *) echo "" ;;
    esac
}

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache
    -DCMAKE_C_COMPILER_LAUNCHER=ccache)
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVIDMARN_FUZZ=ON -DVIDMARN_APP=OFF "${launcher[@]}" >/dev/null
targets=()
for h in "${harnesses[@]}"; do targets+=(--target "fuzz_$h"); done
nice -n 10 cmake --build build-fuzz -j 2 "${targets[@]}"

root=$PWD
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The harnesses' scratch files (a run that stops at a finding leaves its own behind).
export TMPDIR=$root/build-fuzz/tmp
mkdir -p "$TMPDIR"

report=()
for h in "${harnesses[@]}"; do
    work=build-fuzz/work/$h
    mkdir -p "$work/corpus" "$work/findings"
    cp -n fuzz/corpus/"$h"/* "$work/corpus/" 2>/dev/null || true
    log=$work/run.log
    : >"$log"
    touch "$work/.start"
    # Findings are crash-, leak-, timeout- and oom- inputs (slow-unit- files are no fault).
    faults=(-type f ! -name 'slow-unit-*')
    before=$(find "$work/findings" "${faults[@]}" | wc -l)
    dict=$(dict_of "$h")
    end=$(($(date +%s) + seconds))
    executions=0
    cov=0
    echo "== $h: $minutes min" >&2
    while :; do
        left=$((end - $(date +%s)))
        [ "$left" -ge 5 ] || break
        # -jobs=1: the fuzzing runs in a worker whose output goes to fuzz-0.log.
        (cd "$work" && nice -n 10 "$root/build-fuzz/bin/fuzz_$h" -jobs=1 -workers=1 \
            -max_total_time="$left" -timeout=10 -rss_limit_mb=2560 -max_len=8192 \
            -print_final_stats=1 -artifact_prefix=findings/ \
            ${dict:+-dict="$root/$dict"} corpus >/dev/null 2>&1) || true
        cat "$work/fuzz-0.log" >>"$log"
        runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/fuzz-0.log" |
            tail -n1 | grep -o '[0-9]*$' || true)
        executions=$((executions + ${runs:-0}))
        last=$(grep -o 'cov: [0-9]*' "$work/fuzz-0.log" | tail -n1 | grep -o '[0-9]*' || true)
        [ -n "$last" ] && cov=$last
        grep -q 'Done [0-9]* runs' "$work/fuzz-0.log" && break
        # A run that neither finished nor left a finding will not do better next time.
        [ -n "$(find "$work/findings" "${faults[@]}" -newer "$work/.start")" ] || break
    done
    findings=$(($(find "$work/findings" "${faults[@]}" | wc -l) - before))
    rate=$((seconds > 0 ? executions / seconds : 0))
    names=$(find "$work/findings" "${faults[@]}" -newer "$work/.start" -printf '%f ' || true)
    report+=("$(printf '%-14s %6d min %12d execs %8d exec/s  cov: %-6d findings: %d %s' "$h" \
        "$minutes" "$executions" "$rate" "$cov" "$findings" "$names")")
    echo "${report[-1]}" >&2
done

echo
echo "harness        time      executions    exec/s  coverage     findings"
printf '%s\n' "${report[@]}"
