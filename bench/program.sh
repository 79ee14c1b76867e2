#!/usr/bin/env bash
# Whole-program figures of velmora beside the fluidsynth player, on a
# private Xvfb display, both on SDL's dummy audio driver (SDL renders and
# paces as with a sound card, but writes nowhere), pinned to one CPU:
#
#   bench/program.sh BUILD_DIR [RUNS] [SECONDS] [SONG] [SOUNDFONT...]
#
# For each SoundFont (default TimGM6mb and FluidR3_GM) and run:
#   - velmora SONG plays SECONDS (default 60) of the song, then is asked to
#     end (SIGTERM): user+system CPU and max RSS from /usr/bin/time, the
#     time from the process start to the first audible pull (-48 dBFS) and
#     the pulls' worst time and underruns, from VELMORA_CALLBACK_TIMES;
#   - fluidsynth -a sdl2 -i SOUNDFONT SONG, the same SECONDS, the same way;
#   - velmora with an empty queue for SECONDS: the memory of the program
#     without a song;
#   - wake-ups: velmora SONG is paused (Alt+U) after 2 s, then the
#     voluntary context switches of all its threads (/proc/PID/task/*/status)
#     are counted over 10 s, and again with the queue cleared (Alt+C).
# Medians of RUNS (default 5) are printed. Needs Xvfb, xdotool, fluidsynth, time.
set -euo pipefail
build=${1:?build directory}
runs=${2:-5}
seconds=${3:-60}
song=${4:-/usr/share/planetblupi/music/music004.mid}
shift 4 2>/dev/null || shift $#
fonts=("$@")
PIN=${PIN-taskset -c 2}
. "$(dirname "$0")/common.sh"
require_player "$build" "$song"
[ ${#fonts[@]} -gt 0 ] || fonts=("${DEFAULT_FONTS[@]}")
work=$(mktemp -d)

private_display 190
export SDL_AUDIODRIVER=dummy

now_ns() { date +%s%N; }
# The child of /usr/bin/time (the program itself).
child_of() { local c=""; for _ in $(seq 200); do c=$(pgrep -P "$1" | head -1) && [ -n "$c" ] && break; sleep 0.01; done; echo "$c"; }

# run NAME SECONDS COMMAND...: prints "cpu_s max_rss_kb first_sound_ms worst_us underruns".
run() {
    local seconds=$1; shift
    rm -f "$work/pulls"
    local start; start=$(now_ns)
    VELMORA_CALLBACK_TIMES=$work/pulls /usr/bin/time -f "%U %S %M" -o "$work/time" $PIN "$@" >/dev/null 2>&1 &
    local timer=$!
    sleep "$seconds"
    local pid; pid=$(child_of $timer)
    [ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null || true
    wait $timer 2>/dev/null || true
    local first=0 worst=- under=-
    if [ -f "$work/pulls" ]; then
        first=$(awk -v s="$start" '/^first_sound_unix_ns/ { if ($2 > 0) printf "%.0f", ($2 - s) / 1e6; else print "-" }' "$work/pulls")
        worst=$(awk '/^worst_us/ { print $2 }' "$work/pulls")
        under=$(awk '/^underruns/ { print $2 }' "$work/pulls")
    fi
    tail -1 "$work/time" | awk -v f="$first" -v w="$worst" -v u="$under" '{ printf "%.2f %d %s %s %s\n", $1 + $2, $3, f, w, u }'
}

# Counts voluntary context switches of every thread of PID over SECS.
switches() { cat /proc/"$1"/task/*/status 2>/dev/null | awk '/^voluntary_ctxt_switches/ { n += $2 } END { print n + 0 }'; }
wakeups() {
    local font=$1
    VELMORA_SOUNDFONT=$font "$velmora" "$song" >/dev/null 2>&1 &
    local pid=$!
    sleep 2
    local wid; wid=$(xdotool search --pid $pid --name '^Velmora 2' | head -1)
    # Paused: the idle sound device closes after two seconds; count after it.
    xdotool key --window "$wid" alt+u; sleep 3
    local a; a=$(switches $pid); sleep 10; local b; b=$(switches $pid)
    xdotool key --window "$wid" alt+c; sleep 3
    local c; c=$(switches $pid); sleep 10; local d; d=$(switches $pid)
    kill -TERM $pid; wait $pid 2>/dev/null || true
    echo "$(( (b - a) / 10 )) $(( (d - c) / 10 ))"
}

printf "song %s, %s s a run, %s runs, medians\n" "$song" "$seconds" "$runs"
for font in "${fonts[@]}"; do
    [ -f "$font" ] || { echo "skip $font (missing)"; continue; }
    declare -a vc=() vm=() vf=() vw=() vu=() fc=() fm=() em=() wp=() ws=()
    for _ in $(seq "$runs"); do
        read -r c m f w u < <(VELMORA_SOUNDFONT=$font run "$seconds" "$velmora" "$song")
        vc+=("$c"); vm+=("$m"); vf+=("$f"); vw+=("$w"); vu+=("$u")
        read -r c m _ _ _ < <(run "$seconds" fluidsynth -a sdl2 -i -q "$font" "$song")
        fc+=("$c"); fm+=("$m")
        read -r _ m _ _ _ < <(VELMORA_SOUNDFONT=$font run 5 "$velmora")
        em+=("$m")
        read -r p s < <(wakeups "$font")
        wp+=("$p"); ws+=("$s")
    done
    m() { printf '%s\n' "$@" | median; }
    C=$(m "${vc[@]}"); F=$(m "${fc[@]}")
    echo "== $(basename "$font")"
    printf "  %-40s %10s %10s %8s\n" "" velmora fluidsynth ratio
    printf "  %-40s %10s %10s %8s\n" "CPU s over the run" "$C" "$F" "$(awk -v a="$C" -v b="$F" 'BEGIN { printf "%.2f", a / b }')"
    printf "  %-40s %10s %10s\n" "max RSS MB playing" "$(awk -v k="$(m "${vm[@]}")" 'BEGIN { printf "%.1f", k / 1024 }')" \
        "$(awk -v k="$(m "${fm[@]}")" 'BEGIN { printf "%.1f", k / 1024 }')"
    printf "  %-40s %10s\n" "max RSS MB, empty queue" "$(awk -v k="$(m "${em[@]}")" 'BEGIN { printf "%.1f", k / 1024 }')"
    printf "  %-40s %10s   (all: %s)\n" "start to first sound ms" "$(m "${vf[@]}")" "${vf[*]}"
    printf "  %-40s %10s   (all: %s)\n" "worst pull us / underruns" "$(m "${vw[@]}") / $(m "${vu[@]}")" "${vw[*]}"
    printf "  %-40s %10s\n" "wake-ups a second, paused / stopped" "$(m "${wp[@]}") / $(m "${ws[@]}")"
done
