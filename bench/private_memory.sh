#!/usr/bin/env bash
# Private memory (Private_Dirty of /proc/PID/smaps_rollup: the pages of the
# process's own that no file backs and no other process shares) of velmora
# playing one song beside the fluidsynth player playing it, both started
# together on a private Xvfb display and SDL's dummy audio driver, read AT
# seconds after the start; with the resident size (Rss) of each:
#
#   bench/private_memory.sh BUILD_DIR [RUNS] [AT] [SONG] [SOUNDFONT...]
#
# Defaults: 3 runs, 20 s, music004.mid, TimGM6mb and FluidR3_GM. Prints
# each run's figures in MB (1024² bytes) and the median ratio. Needs Xvfb,
# xdpyinfo and fluidsynth.
set -euo pipefail
build=${1:?build directory}
runs=${2:-3}
at=${3:-20}
song=${4:-/usr/share/planetblupi/music/music004.mid}
shift 4 2>/dev/null || shift $#
fonts=("$@")
PIN=${PIN-taskset -c 14}
. "$(dirname "$0")/common.sh"
require_player "$build" "$song"
[ ${#fonts[@]} -gt 0 ] || fonts=("${DEFAULT_FONTS[@]}")
work=$(mktemp -d)
private_display 400
export SDL_AUDIODRIVER=dummy
# FIELD of PID's smaps_rollup, in MB.
field() { awk -v f="$2:" '$1 == f { printf "%.1f", $2 / 1024 }' /proc/"$1"/smaps_rollup; }

# A program just built has its file's pages dirty in the page cache until
# the system writes them back (half a minute or so), and a file page that
# only one process maps and is dirty counts as that process's private
# dirty memory: some 0.8 MB of the executable's own code right after a
# build. Written back first, the figure is the program's and not its
# build's.
sync
printf "song %s, read at %s s, %s runs, pinned: %s\n" "$song" "$at" "$runs" "${PIN:-no}"
for font in "${fonts[@]}"; do
    [ -f "$font" ] || { echo "skip $font (missing)"; continue; }
    echo "== $(basename "$font")"
    ratios=()
    for r in $(seq "$runs"); do
        env ${VELMORA_ENV:-} VELMORA_SOUNDFONT="$font" $PIN "$velmora" "$song" >/dev/null 2>&1 &
        v=$!
        $PIN fluidsynth -a sdl2 -i -q "$font" "$song" >/dev/null 2>&1 &
        f=$!
        sleep "$at"
        vp=$(field $v Private_Dirty); fp=$(field $f Private_Dirty)
        vr=$(field $v Rss); fr=$(field $f Rss)
        kill -TERM $v $f 2>/dev/null || true
        wait $v $f 2>/dev/null || true
        ratio=$(awk -v a="$vp" -v b="$fp" 'BEGIN { printf "%.3f", a / b }')
        ratios+=("$ratio")
        printf "  run %s: Private_Dirty velmora %s MB, fluidsynth %s MB, ratio %s; Rss %s / %s MB\n" \
            "$r" "$vp" "$fp" "$ratio" "$vr" "$fr"
    done
    printf "  median ratio %s\n" "$(printf '%s\n' "${ratios[@]}" | median)"
done
