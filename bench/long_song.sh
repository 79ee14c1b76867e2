#!/usr/bin/env bash
# A long song's start and memory, and how they grow with its events:
#
#   bench/long_song.sh BUILD_DIR [RUNS] [SOUNDFONT]
#
# 1. In the benchmark program, one process a run: `velmora_bench start` of
#    songs of 10 k, 100 k and 1 M events (10 minutes each): open to the first
#    audible frame leaving the output (net of the lead-in), a seek near the
#    end with a play from 1 s, and the peak memory the song adds.
# 2. The whole program beside the fluidsynth player, alternately in the same
#    run, on a private Xvfb display, both on SDL's dummy driver, pinned to
#    one CPU (PIN, default taskset -c 2): from the process start to the
#    first audible callback of SDL's output (the same preloaded probe,
#    first_sound_shim, for both) and max RSS over 4 s of play, for a 1 h song
#    of 120,000 events (hour.mid) and one of 1.27 M events (dense.mid); the
#    songs' first notes are at 0 s, so no lead-in is to be taken off.
# Medians of RUNS (default 5). Needs Xvfb, xdpyinfo, fluidsynth, time.
set -euo pipefail
build=$(cd "${1:?build directory}" && pwd)
runs=${2:-5}
font=${3:-/usr/share/sounds/sf2/TimGM6mb.sf2}
PIN=${PIN-taskset -c 2}
bench=$build/bench/velmora_bench
shim=$build/bench/libfirst_sound_shim.so
velmora=$build/velmora
for f in "$bench" "$shim" "$velmora"; do [ -e "$f" ] || { echo "long_song.sh: no $f" >&2; exit 2; }; done
work=$(mktemp -d)
. "$(dirname "$0")/common.sh"
private_display 190
export SDL_AUDIODRIVER=dummy VELMORA_SOUNDFONT=$font
"$bench" songs "$work"
m() { printf '%s\n' "$@" | median; }

echo "== velmora_bench start ($(basename "$font")), medians of $runs"
printf "  %-14s %10s %18s %14s %12s %14s\n" song events "open->sound ms" "seek+play ms" "max RSS MB" "song's MB"
for song in long_10k long_100k long_1m; do
    declare -a fs=() sk=() rs=() ss=()
    for _ in $(seq "$runs"); do
        out=$($PIN "$bench" start "$work/$song.mid")
        fs+=("$(awk '/^open_to_first_sound_ms/ { print $2 }' <<<"$out")")
        sk+=("$(awk '/^seek_and_play_ms/ { print $2 }' <<<"$out")")
        rs+=("$(awk '/^max_rss_kb/ { print $2 }' <<<"$out")")
        ss+=("$(awk '/^song_rss_kb/ { print $2 }' <<<"$out")")
    done
    printf "  %-14s %10s %18s %14s %12.1f %14.1f   (all: %s)\n" "$song" "${song#long_}" "$(m "${fs[@]}")" "$(m "${sk[@]}")" \
        "$(awk -v k="$(m "${rs[@]}")" 'BEGIN { print k / 1024 }')" "$(awk -v k="$(m "${ss[@]}")" 'BEGIN { print k / 1024 }')" "${fs[*]}"
done

now_ns() { date +%s%N; }
child_of() { local c=""; for _ in $(seq 200); do c=$(pgrep -P "$1" | head -1) && [ -n "$c" ] && break; sleep 0.01; done; echo "$c"; }
# once COMMAND...: "first_sound_ms max_rss_kb" of one run of 4 s.
once() {
    rm -f "$work/first" "$work/time"
    local start; start=$(now_ns)
    FIRST_SOUND_FILE=$work/first LD_PRELOAD=$shim /usr/bin/time -f "%M" -o "$work/time" $PIN "$@" >/dev/null 2>&1 &
    local timer=$!
    sleep 4
    local pid; pid=$(child_of $timer)
    [ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null || true
    wait $timer 2>/dev/null || true
    local first=-
    [ -f "$work/first" ] && first=$(awk -v s="$start" '{ printf "%.0f", ($2 - s) / 1e6 }' "$work/first")
    echo "$first $(tail -1 "$work/time")"
}
echo "== whole program, start to first sound ($(basename "$font")), medians of $runs"
printf "  %-10s %12s %12s %8s %14s %14s\n" song velmora fluidsynth ratio "velmora MB" "fluidsynth MB"
for song in long_10k hour dense; do
    declare -a vf=() vm=() ff=() fm=()
    for _ in $(seq "$runs"); do
        read -r f k < <(once "$velmora" "$work/$song.mid"); vf+=("$f"); vm+=("$k")
        read -r f k < <(once fluidsynth -a sdl2 -i -q "$font" "$work/$song.mid"); ff+=("$f"); fm+=("$k")
    done
    V=$(m "${vf[@]}"); F=$(m "${ff[@]}")
    printf "  %-10s %12s %12s %8s %14.1f %14.1f   (velmora: %s; fluidsynth: %s)\n" "$song" "$V" "$F" \
        "$(awk -v a="$V" -v b="$F" 'BEGIN { printf "%.2f", a / b }')" \
        "$(awk -v k="$(m "${vm[@]}")" 'BEGIN { print k / 1024 }')" "$(awk -v k="$(m "${fm[@]}")" 'BEGIN { print k / 1024 }')" \
        "${vf[*]}" "${ff[*]}"
done
