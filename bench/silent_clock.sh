#!/usr/bin/env bash
# The silent clock (no sound device) against SDL's dummy driver: the same
# build playing the same song twice at once on a private Xvfb display, once
# with VELMORA_AUDIO=silent and once with SDL_AUDIODRIVER=dummy, both pinned
# to the same CPU (PIN). Between FROM and TO seconds after the start, the
# wake-ups a second (voluntary context switches of all threads) and the CPU
# seconds (user + system) of each:
#
#   bench/silent_clock.sh BUILD_DIR [FROM] [TO] [SONG] [SOUNDFONT]
#
# Needs Xvfb and xdpyinfo.
set -euo pipefail
build=${1:?build directory}
from=${2:-10}
to=${3:-40}
song=${4:-/usr/share/planetblupi/music/music004.mid}
font=${5:-/usr/share/sounds/sf2/TimGM6mb.sf2}
PIN=${PIN-taskset -c 14}
velmora=$(cd "$build" && pwd)/velmora
[ -x "$velmora" ] || { echo "silent_clock.sh: no $velmora" >&2; exit 2; }
work=$(mktemp -d)
. "$(dirname "$0")/common.sh"
private_display 400
export VELMORA_SOUNDFONT=$font
tick=$(getconf CLK_TCK)
cpu() { awk -v t="$tick" '{ sub(/^.*\) /, ""); printf "%.2f", ($12 + $13) / t }' /proc/"$1"/stat; }
switches() { cat /proc/"$1"/task/*/status 2>/dev/null | awk '/^voluntary_ctxt_switches/ { n += $2 } END { print n + 0 }'; }

VELMORA_AUDIO=silent $PIN "$velmora" "$song" >/dev/null 2>&1 &
s=$!
SDL_AUDIODRIVER=dummy $PIN "$velmora" "$song" >/dev/null 2>&1 &
d=$!
sleep "$from"
s0=$(cpu $s); d0=$(cpu $d); sw0=$(switches $s); dw0=$(switches $d)
sleep $((to - from))
s1=$(cpu $s); d1=$(cpu $d); sw1=$(switches $s); dw1=$(switches $d)
kill -TERM $s $d 2>/dev/null || true
wait $s $d 2>/dev/null || true
span=$((to - from))
printf "%-22s %12s %12s\n" "" "silent clock" "SDL dummy"
printf "%-22s %12s %12s\n" "wake-ups a second" "$(( (sw1 - sw0) / span ))" "$(( (dw1 - dw0) / span ))"
printf "%-22s %12s %12s\n" "CPU s, ${from}-${to} s" "$(awk -v a="$s0" -v b="$s1" 'BEGIN { printf "%.2f", b - a }')" \
    "$(awk -v a="$d0" -v b="$d1" 'BEGIN { printf "%.2f", b - a }')"
