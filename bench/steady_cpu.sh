#!/usr/bin/env bash
# Steady-state CPU of the whole velmora process beside the fluidsynth
# player: both started together on a private Xvfb display, both on SDL's
# dummy audio driver (SDL_AUDIODRIVER=dummy: SDL paces and calls back as with
# a sound card, the sound goes nowhere), both pinned to the same CPU (PIN).
# The CPU each process spends (the time on CPU of all its threads, in
# nanoseconds, from /proc/PID/task/*/schedstat) is read at FROM and at TO
# seconds after the start, so start-up is left out:
#
#   bench/steady_cpu.sh BUILD_DIR [RUNS] [FROM] [TO] [SONG] [SOUNDFONT...]
#
# Defaults: 3 runs, 10 to 50 s, music004.mid (600 s), TimGM6mb and
# FluidR3_GM. Extra environment for velmora alone: VELMORA_ENV="A=1 B=2".
# Prints each run's CPU seconds and ratio, and the median ratio. Needs Xvfb,
# xdpyinfo and fluidsynth.
set -euo pipefail
build=${1:?build directory}
runs=${2:-3}
from=${3:-10}
to=${4:-50}
song=${5:-/usr/share/planetblupi/music/music004.mid}
shift 5 2>/dev/null || shift $#
fonts=("$@")
PIN=${PIN-taskset -c 14}
. "$(dirname "$0")/common.sh"
require_player "$build" "$song"
[ ${#fonts[@]} -gt 0 ] || fonts=("${DEFAULT_FONTS[@]}")
work=$(mktemp -d)
private_display 300
export SDL_AUDIODRIVER=dummy
# CPU seconds of PID's threads so far.
cpu() { cat /proc/"$1"/task/*/schedstat | awk '{ n += $1 } END { printf "%.4f", n / 1e9 }'; }

printf "song %s, CPU from %s s to %s s, %s runs, pinned: %s\n" "$song" "$from" "$to" "$runs" "${PIN:-no}"
for font in "${fonts[@]}"; do
    [ -f "$font" ] || { echo "skip $font (missing)"; continue; }
    echo "== $(basename "$font")"
    ratios=()
    for r in $(seq "$runs"); do
        env ${VELMORA_ENV:-} VELMORA_SOUNDFONT="$font" $PIN "$velmora" "$song" >/dev/null 2>&1 &
        v=$!
        $PIN fluidsynth -a sdl2 -i -q "$font" "$song" >/dev/null 2>&1 &
        f=$!
        sleep "$from"
        v0=$(cpu $v); f0=$(cpu $f)
        sleep $((to - from))
        v1=$(cpu $v); f1=$(cpu $f)
        kill -TERM $v $f 2>/dev/null || true
        wait $v $f 2>/dev/null || true
        vc=$(awk -v a="$v0" -v b="$v1" 'BEGIN { printf "%.3f", b - a }')
        fc=$(awk -v a="$f0" -v b="$f1" 'BEGIN { printf "%.3f", b - a }')
        ratio=$(awk -v a="$vc" -v b="$fc" 'BEGIN { printf "%.3f", a / b }')
        ratios+=("$ratio")
        printf "  run %s: velmora %s s, fluidsynth %s s, ratio %s\n" "$r" "$vc" "$fc" "$ratio"
    done
    printf "  median ratio %s\n" "$(printf '%s\n' "${ratios[@]}" | median)"
done
