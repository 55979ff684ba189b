#!/usr/bin/env bash
# bench/watch.sh [MINUTES]: a soak run of `vidmarn-cli --watch` (after ./build.sh run). For the
# given minutes (default 5) files arrive in a watched folder at random moments (copied whole,
# copied slowly in chunks, or downloaded under ".part" and renamed), while the program is
# killed (SIGKILL) and started again at random. Then it prints the files seen, converted,
# duplicates (must be 0), lost (must be 0), premature starts (a conversion found before the
# file's last write; must be 0) and the largest delay from a file's last write to its
# conversion start (goal: settle time + 2 s).
set -euo pipefail
cd "$(dirname "$0")/.."
minutes=${1:-5}
settle=3
cli=build/bin/vidmarn-cli
[ -x "$cli" ] || { echo "build first: ./build.sh run" >&2; exit 2; }

work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$work/in" "$work/out"
ffmpeg -nostdin -v error -f lavfi -i sine=frequency=440:duration=4 -ac 2 "$work/tone.wav"
now() { date +%s.%N; }

# The program, started again whenever it is killed; its JSON lines stamped with the time.
watch_loop() {
    while :; do
        "$cli" -f 200 --json --settle "$settle" --watch "$work/in" -o "$work/out" 2>/dev/null |
            while IFS= read -r line; do echo "$(now) $line"; done >>"$work/lines" &
        echo $! >"$work/pipe.pid"
        wait || true
        [ -e "$work/done" ] && return
    done
}

# Kills the program (SIGKILL) every 10–40 s.
killer() {
    while [ ! -e "$work/done" ]; do
        sleep $((10 + RANDOM % 30))
        pkill -KILL -f -- "--watch $work/in" || true
    done
}

# One new file: whole, slow (a chunk every 0.4 s) or a download renamed at its end. The
# manifest gets its name and the time of its last write.
arrive() {
    local name="f$1" kind=$((RANDOM % 3))
    case $kind in
    0) cp "$work/tone.wav" "$work/in/$name.wav" ;;
    1) split -b 100000 "$work/tone.wav" "$work/chunk.$name."
       for chunk in "$work/chunk.$name."*; do cat "$chunk" >>"$work/in/$name.wav"; sleep 0.4; done
       rm -f "$work/chunk.$name."* ;;
    2) cp "$work/tone.wav" "$work/in/$name.wav.part"; sleep 1
       mv "$work/in/$name.wav.part" "$work/in/$name.wav" ;;
    esac
    echo "$name $(now)" >>"$work/manifest"
}

watch_loop &
killer &
end=$(( $(date +%s) + minutes * 60 ))
n=0
while [ "$(date +%s)" -lt "$end" ]; do
    n=$((n + 1))
    arrive "$n" &
    sleep "0.$((RANDOM % 10))$((RANDOM % 10))"
    sleep $((RANDOM % 3))
done
wait_for_all() { # the last files settle and convert
    for _ in $(seq 120); do
        [ "$(ls "$work/out" | wc -l)" -ge "$n" ] && return
        sleep 1
    done
}
sleep $((settle + 2))
wait_for_all
touch "$work/done"
pkill -INT -f -- "--watch $work/in" || true
sleep 2

converted=$(ls "$work/out" | grep -c '\.mp3$' || true)
duplicates=$(ls "$work/out" | grep -c '(New_' || true)
lost=0 premature=0 worst=0
while read -r name written; do
    [ -e "$work/out/$name.mp3" ] || lost=$((lost + 1))
    found=$(grep -F "\"watch\":\"found\",\"source\":\"$work/in/$name.wav\"" "$work/lines" |
        head -n1 | cut -d' ' -f1)
    [ -n "$found" ] || continue
    if [ "$(echo "$found < $written" | bc)" = 1 ]; then premature=$((premature + 1)); fi
    delay=$(echo "$found - $written" | bc)
    if [ "$(echo "$delay > $worst" | bc)" = 1 ]; then worst=$delay; fi
done <"$work/manifest"
echo "minutes $minutes, settle $settle s"
echo "files seen $n, converted $converted, duplicates $duplicates, lost $lost, premature starts $premature"
printf 'largest delay from last write to conversion start: %.1f s (goal %d s)\n' "$worst" $((settle + 2))
