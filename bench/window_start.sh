#!/usr/bin/env bash
# Time from starting velmora with a MIDI song on its command line to its
# main window being on screen, under Xvfb, for each SoundFont given.
#   bench/window_start.sh BUILD_DIR [RUNS] [SOUNDFONT...]
# Needs Xvfb and xdotool. The window must not wait for the SoundFont.
set -euo pipefail
build=${1:?build directory}
runs=${2:-5}
shift 2 || shift $#
fonts=("$@")
[ ${#fonts[@]} -gt 0 ] || fonts=(/usr/share/sounds/sf2/TimGM6mb.sf2 /usr/share/sounds/sf2/FluidR3_GM.sf2)
src=$(cd "$(dirname "$0")/.." && pwd)
song=$src/demo/velmora-theme.mid

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1024x768x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
export DISPLAY=$display
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

for font in "${fonts[@]}"; do
    [ -f "$font" ] || { echo "skip $font (missing)"; continue; }
    times=()
    for _ in $(seq "$runs"); do
        start=$(date +%s%N)
        VELMORA_AUDIO=silent VELMORA_SOUNDFONT=$font "$build/velmora" "$song" >/dev/null 2>&1 &
        pid=$!
        until xdotool search --onlyvisible --name '^Velmora 2' >/dev/null 2>&1; do
            kill -0 $pid 2>/dev/null || { echo "velmora ended before its window showed"; exit 1; }
        done
        end=$(date +%s%N)
        times+=($(( (end - start) / 1000000 )))
        kill -TERM $pid; wait $pid 2>/dev/null || true
    done
    sorted=$(printf '%s\n' "${times[@]}" | sort -n | tr '\n' ' ')
    echo "$(basename "$font") ($(du -m "$font" | cut -f1) MB): window after ms: $sorted"
done
