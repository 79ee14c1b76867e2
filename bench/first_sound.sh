#!/usr/bin/env bash
# Start to first sound of `velmora SONG` on a private Xvfb display, on SDL's
# dummy audio driver, from the moment the script starts the process to the
# end of the first audio callback that carried sound above -48 dBFS (the
# callback recorder, VELMORA_CALLBACK_TIMES), for each SoundFont, with all
# CPUs and pinned to one (PIN, as program.sh):
#
#   bench/first_sound.sh BUILD_DIR [RUNS] [SONG] [SOUNDFONT...]
#
# Prints each run's figure and the median. Needs Xvfb and xdpyinfo.
# Beside each run of the default figure, the fluidsynth player starts on the
# same song and SoundFont (`fluidsynth -a sdl2`, the same dummy driver and
# pin), its first sound taken by the same measure from outside (the
# preloaded probe first_sound_shim: the end of the first callback that
# carried sound above -48 dBFS); the ratio is of the two medians. PEER=0
# leaves it out (it needs fluidsynth and the benchmarks built).
# WHAT=frame gives instead the output's first frame (the first pull's
# start), WHAT=heard the song's first audible frame leaving the output (the
# pull's start plus the frames before it; heard one device block later).
set -euo pipefail
build=${1:?build directory}
runs=${2:-7}
song=${3:-/usr/share/planetblupi/music/music004.mid}
shift 3 2>/dev/null || shift $#
fonts=("$@")
pin=${PIN-taskset -c 2}
what=${WHAT:-pull}
peer=${PEER:-1}
[ "$what" = pull ] || peer=0
shim=$(cd "$build" && pwd)/bench/libfirst_sound_shim.so
[ "$peer" = 0 ] || [ -e "$shim" ] || { echo "first_sound.sh: no $shim (PEER=0 leaves the peer out)" >&2; exit 2; }
. "$(dirname "$0")/common.sh"
require_player "$build" "$song"
[ ${#fonts[@]} -gt 0 ] || fonts=("${DEFAULT_FONTS[@]}")
work=$(mktemp -d)
private_display 190
export SDL_AUDIODRIVER=dummy

# once FONT PREFIX...: one run, its figure in ms.
once() {
    local font=$1; shift
    rm -f "$work/pulls"
    local start; start=$(date +%s%N)
    VELMORA_CALLBACK_TIMES=$work/pulls VELMORA_SOUNDFONT=$font "$@" "$velmora" "$song" >/dev/null 2>&1 &
    local pid=$!
    sleep 1.5
    kill -TERM $pid 2>/dev/null || true
    wait $pid 2>/dev/null || true
    awk -v s="$start" -v what="$what" '
        /^first_sound_unix_ns/ { pull = $2 }
        /^first_pull_unix_ns/ { frame = $2 }
        /^song_sound_unix_ns 1 / { heard = $3 }
        END {
            t = what == "frame" ? frame : what == "heard" ? heard : pull
            if (t > 0) printf "%.0f\n", (t - s) / 1e6; else print "-"
        }' "$work/pulls"
}
# peer FONT PREFIX...: one run of the fluidsynth player, its figure in ms.
peer() {
    local font=$1; shift
    rm -f "$work/peer"
    local start; start=$(date +%s%N)
    FIRST_SOUND_FILE=$work/peer LD_PRELOAD=$shim "$@" fluidsynth -a sdl2 -i -q "$font" "$song" >/dev/null 2>&1 &
    local pid=$!
    sleep 1.5
    kill -TERM $pid 2>/dev/null || true
    wait $pid 2>/dev/null || true
    awk -v s="$start" '/^first_sound_unix_ns/ { t = $2 } END { if (t > 0) printf "%.0f\n", (t - s) / 1e6; else print "-" }' \
        "$work/peer" 2>/dev/null || echo -
}
for font in "${fonts[@]}"; do
    [ -f "$font" ] || { echo "skip $font (missing)"; continue; }
    for how in "all CPUs" "one CPU"; do
        prefix=()
        [ "$how" = "one CPU" ] && [ -n "$pin" ] && read -r -a prefix <<<"$pin"
        all=() peers=()
        for _ in $(seq "$runs"); do
            all+=("$(once "$font" "${prefix[@]}")")
            [ "$peer" = 0 ] || peers+=("$(peer "$font" "${prefix[@]}")")
        done
        mine=$(printf '%s\n' "${all[@]}" | median)
        printf "%-16s %-9s median %4s ms   (all: %s)\n" "$(basename "$font")" "$how" "$mine" "${all[*]}"
        [ "$peer" = 0 ] && continue
        theirs=$(printf '%s\n' "${peers[@]}" | median)
        printf "%-16s %-9s fluidsynth median %4s ms   (all: %s), ratio %s\n" "" "" "$theirs" "${peers[*]}" \
            "$(awk -v a="$mine" -v b="$theirs" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')"
    done
done
