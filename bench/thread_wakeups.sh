#!/usr/bin/env bash
# How often each thread of a paused velmora wakes, on a private Xvfb display
# with SDL's dummy audio driver:
#
#   bench/thread_wakeups.sh BUILD_DIR [RUNS] [SECONDS] [SONG]
#
# velmora SONG starts, is paused (Alt+U) after 2 s, and 3 s later (the idle
# sound device has closed by then) the voluntary context switches of each of
# its threads (/proc/PID/task/TID/status) are counted over SECONDS (default
# 10). Prints, per run, each thread that woke (its id, name and wake-ups a
# second; "main" is the window's thread), then the window's thread and all
# threads together; the medians of RUNS (default 3) last. A paused player's
# window's thread wakes once a second, for the status line's clock.
# Needs Xvfb and xdotool.
set -euo pipefail
build=${1:?build directory}
runs=${2:-3}
seconds=${3:-10}
song=${4:-/usr/share/planetblupi/music/music004.mid}
. "$(dirname "$0")/common.sh"
require_player "$build" "$song"
work=$(mktemp -d)

private_display 290
export SDL_AUDIODRIVER=dummy

# "TID NAME SWITCHES" for every thread of PID.
per_thread() {
    local pid=$1 t
    for t in /proc/"$pid"/task/*; do
        local n; n=$(awk '/^voluntary_ctxt_switches/ { print $2 }' "$t/status" 2>/dev/null) || continue
        [ -n "$n" ] && echo "${t##*/} $(tr ' ' '_' <"$t/comm") $n"
    done
}

: >"$work/main"
: >"$work/all"
for run in $(seq "$runs"); do
    "$velmora" "$song" >/dev/null 2>&1 &
    pid=$!
    sleep 2
    wid=$(xdotool search --sync --pid $pid --name '^Velmora 2' | head -1)
    xdotool key --window "$wid" alt+u
    sleep 3
    per_thread $pid >"$work/before"
    sleep "$seconds"
    per_thread $pid >"$work/after"
    kill -TERM $pid
    wait $pid 2>/dev/null || true
    echo "run $run (wake-ups a second over $seconds s, paused):"
    awk -v pid=$pid -v s="$seconds" -v mainf="$work/main" -v allf="$work/all" '
        NR == FNR { was[$1] = $3; next }
        {
            d = ($1 in was) ? $3 - was[$1] : $3
            total += d
            if ($1 == pid) main = d
            if (d > 0) printf "  %-8s %-16s %.1f\n", ($1 == pid ? "main" : $1), $2, d / s
        }
        END {
            printf "  window'"'"'s thread %.1f, all threads %.1f\n", main / s, total / s
            printf "%.1f\n", main / s >> mainf
            printf "%.1f\n", total / s >> allf
        }' "$work/before" "$work/after"
done
printf "median of %s runs: window's thread %s/s, all threads %s/s\n" "$runs" "$(median <"$work/main")" "$(median <"$work/all")"
