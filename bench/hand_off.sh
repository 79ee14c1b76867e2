#!/usr/bin/env bash
# Time a later start takes to hand its song to the running player and end
# (the goal: status 0 within 1 s), under Xvfb on a private session bus.
#   bench/hand_off.sh BUILD_DIR [RUNS]
# Needs Xvfb, xdotool, dbus-run-session and /usr/bin/time. Prints the wall
# times in ms, sorted, and the largest resident size of a handing start.
set -euo pipefail
build=$(readlink -f "${1:?build directory}")
runs=${2:-10}
src=$(cd "$(dirname "$0")/.." && pwd)
if [ "${VELMORA_BENCH_ON_BUS:-}" != 1 ]; then
    VELMORA_BENCH_ON_BUS=1 exec dbus-run-session -- "$0" "$build" "$runs"
fi
work=$(mktemp -d)
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
player=""
trap 'kill $player $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
export DISPLAY=$display VELMORA_AUDIO=silent
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
"$build/velmora" "$src/demo/chimes.wav" >/dev/null 2>&1 &
player=$!
until xdotool search --onlyvisible --name '^Velmora 2 - ' >/dev/null 2>&1; do sleep 0.05; done
times=()
worst_kb=0
for _ in $(seq "$runs"); do
    start=$(date +%s%N)
    /usr/bin/time -f %M -o "$work/rss" "$build/velmora" "$src/demo/velmora-theme.mid" >/dev/null 2>&1 ||
        { echo "a handing start failed"; exit 1; }
    end=$(date +%s%N)
    times+=($(( (end - start) / 1000000 )))
    kb=$(tail -n1 "$work/rss")
    [ "$kb" -gt "$worst_kb" ] && worst_kb=$kb
done
echo "hand-off, wall ms: $(printf '%s\n' "${times[@]}" | sort -n | tr '\n' ' ')"
echo "largest resident size of a handing start: ${worst_kb} kB"
