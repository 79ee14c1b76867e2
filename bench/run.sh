#!/bin/bash
# Runs the sequencer benchmarks side by side with the fluidsynth command-line
# player: same MIDI file, same SoundFont, 44100 Hz, default polyphony (256),
# reverb and chorus on at their defaults, no sound hardware on either side.
#
#   bench/run.sh [BUILD_DIR] [RUNS]
#
# BUILD_DIR holds bench/velmora_bench (default: build). RUNS repeats each
# whole-process measurement (default 5) and reports the median. The
# SoundFont is $VELMORA_SOUNDFONT, else the first of the program's own search
# list that exists; both players get that file.
set -euo pipefail

BUILD=${1:-build}
RUNS=${2:-5}
# Both players run on the same logical CPU, one after the other, so a busy
# neighbour core or a frequency change hits both alike (PIN= to turn off).
PIN=${PIN-taskset -c 2}
if [ -n "$PIN" ] && ! command -v taskset >/dev/null; then PIN=; fi
BENCH=$BUILD/bench/velmora_bench
[ -x "$BENCH" ] || { echo "run.sh: no $BENCH (build the velmora_bench target)" >&2; exit 2; }
command -v fluidsynth >/dev/null || { echo "run.sh: fluidsynth is not installed" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "run.sh: /usr/bin/time is not installed (apt-get install time)" >&2; exit 2; }

SF=${VELMORA_SOUNDFONT:-}
if [ -z "$SF" ]; then
    for dir in /usr/share/sounds/sf2 /usr/share/soundfonts; do
        for name in default-GM.sf2 FluidR3_GM.sf2 TimGM6mb.sf2; do
            if [ -z "$SF" ] && [ -f "$dir/$name" ]; then SF=$dir/$name; fi
        done
    done
fi
[ -n "$SF" ] || { echo "run.sh: no SoundFont (apt-get install fluid-soundfont-gm)" >&2; exit 2; }
export VELMORA_SOUNDFONT=$SF

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
"$BENCH" songs "$WORK"
RATE=44100
FS=(fluidsynth -n -i -q -r $RATE -o synth.polyphony=256 -o synth.reverb.active=1 -o synth.chorus.active=1)

# One whole process under /usr/bin/time: prints "cpu_seconds wall_seconds max_rss_kb".
timed() {
    /usr/bin/time -f "%U %S %e %M" -o "$WORK/time" $PIN "$@" > "$WORK/out" 2> "$WORK/err" || {
        echo "run.sh: failed: $*" >&2; cat "$WORK/err" >&2; exit 1; }
    awk '{ printf "%.3f %.3f %d\n", $1 + $2, $3, $4 }' "$WORK/time"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# Seconds of 16-bit stereo in a raw file fluidsynth wrote.
raw_seconds() { stat -c %s "$1" | awk -v r=$RATE '{ printf "%.3f\n", $1 / (4 * r) }'; }
ours_audio() { awk '/^audio_seconds/ { print $2 }' "$WORK/out"; }

echo "SoundFont: $SF"
echo "fluidsynth: $(fluidsynth --version 2>/dev/null | head -1)"
echo

# --- CPU per second of audio, fast render (as fast as the CPU allows) -------
# Each side: a run of the 180-second song minus a run of an empty song, so
# starting the process and loading the SoundFont cancel out; divided by the
# seconds of audio each actually rendered (fluidsynth's player renders some
# seconds past the last event; we stop at it).
declare -a ours_rate fs_rate ours_rss fs_rss
for ((i = 0; i < RUNS; i++)); do
    read -r oc _ om < <(timed "$BENCH" render "$WORK/bench180.mid"); oa=$(ours_audio)
    read -r ec _ _ < <(timed "$BENCH" render "$WORK/empty.mid"); ea=$(ours_audio)
    ours_rate+=("$(awk -v a="$oc" -v b="$ec" -v x="$oa" -v y="$ea" 'BEGIN { printf "%.5f", (a - b) / (x - y) }')")
    ours_rss+=("$om")
    read -r fc _ fm < <(timed "${FS[@]}" -F "$WORK/fs.raw" -T raw "$SF" "$WORK/bench180.mid"); fa=$(raw_seconds "$WORK/fs.raw")
    read -r gc _ _ < <(timed "${FS[@]}" -F "$WORK/fs.raw" -T raw "$SF" "$WORK/empty.mid"); ga=$(raw_seconds "$WORK/fs.raw")
    fs_rate+=("$(awk -v a="$fc" -v b="$gc" -v x="$fa" -v y="$ga" 'BEGIN { printf "%.5f", (a - b) / (x - y) }')")
    fs_rss+=("$fm")
done
O=$(printf '%s\n' "${ours_rate[@]}" | median); F=$(printf '%s\n' "${fs_rate[@]}" | median)
OM=$(printf '%s\n' "${ours_rss[@]}" | median); FM=$(printf '%s\n' "${fs_rss[@]}" | median)
printf "%-44s %12s %12s %10s\n" "measurement" "velmora" "fluidsynth" "ratio"
printf "%-44s %12s %12s %10s\n" "CPU s per audio s, fast render (180 s song)" "$O" "$F" \
    "$(awk -v a="$O" -v b="$F" 'BEGIN { printf "%.2f", a / b }')"
printf "%-44s %12s %12s %10s\n" "max RSS KB, fast render" "$OM" "$FM" \
    "$(awk -v a="$OM" -v b="$FM" 'BEGIN { printf "%+.1f MB", (a - b) / 1024 }')"

# --- Real time, on a silent clock: 30-second song --------------------------
# Ours: mciSendStringA on the silent real-time clock (VELMORA_AUDIO=silent);
# fluidsynth: its file audio driver into /dev/null, which also runs by the
# clock. Again minus an empty song, divided by the extra wall time.
declare -a ours_rt fs_rt ours_rt_rss fs_rt_rss
for ((i = 0; i < RUNS; i++)); do
    read -r oc ow om < <(VELMORA_AUDIO=silent timed "$BENCH" realtime "$WORK/bench30.mid")
    read -r ec ew _ < <(VELMORA_AUDIO=silent timed "$BENCH" realtime "$WORK/empty.mid")
    ours_rt+=("$(awk -v a="$oc" -v b="$ec" -v x="$ow" -v y="$ew" 'BEGIN { printf "%.5f", (a - b) / (x - y) }')")
    ours_rt_rss+=("$om")
    read -r fc fw fm < <(timed "${FS[@]}" -a file -o audio.file.name=/dev/null "$SF" "$WORK/bench30.mid")
    read -r gc gw _ < <(timed "${FS[@]}" -a file -o audio.file.name=/dev/null "$SF" "$WORK/empty.mid")
    fs_rt+=("$(awk -v a="$fc" -v b="$gc" -v x="$fw" -v y="$gw" 'BEGIN { printf "%.5f", (a - b) / (x - y) }')")
    fs_rt_rss+=("$fm")
done
O=$(printf '%s\n' "${ours_rt[@]}" | median); F=$(printf '%s\n' "${fs_rt[@]}" | median)
OM=$(printf '%s\n' "${ours_rt_rss[@]}" | median); FM=$(printf '%s\n' "${fs_rt_rss[@]}" | median)
printf "%-44s %12s %12s %10s\n" "CPU s per audio s, real time (30 s song)" "$O" "$F" \
    "$(awk -v a="$O" -v b="$F" 'BEGIN { printf "%.2f", a / b }')"
printf "%-44s %12s %12s %10s\n" "max RSS KB, real time" "$OM" "$FM" \
    "$(awk -v a="$OM" -v b="$FM" 'BEGIN { printf "%+.1f MB", (a - b) / 1024 }')"
echo

# --- Latencies and idle cost, ours only -------------------------------------
echo "Next and the end-of-song chain, on the file capture (real time, 10 ms blocks):"
"$BENCH" next "$WORK/held_a.mid" "$WORK/held_b.mid" 10 | sed 's/^/  /'
"$BENCH" chain "$WORK/short_a.mid" "$WORK/held_b.mid" 10 | sed 's/^/  /'
echo "CPU while playing and while paused (silent clock):"
VELMORA_AUDIO=silent "$BENCH" paused "$WORK/bench30.mid" 3 | sed 's/^/  /'
