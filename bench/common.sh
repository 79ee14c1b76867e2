# What the benchmark scripts share; sourced, never run.

# The median of the numbers on standard input, one a line.
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# private_display FIRST: starts a private Xvfb display, one of the hundred
# numbered from FIRST, and exports it as DISPLAY, with the script's folder
# $work as the runtime folder; the display ends and $work goes when the
# script exits. Returns once the display answers.
private_display() {
    local display=:$(($1 + RANDOM % 100))
    Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp -noreset >/dev/null 2>&1 &
    xvfb=$!
    trap 'kill $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
    export DISPLAY=$display XDG_RUNTIME_DIR=$work
    for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
}

# The General MIDI SoundFonts the figures are taken with, small and large.
DEFAULT_FONTS=(/usr/share/sounds/sf2/TimGM6mb.sf2 /usr/share/sounds/sf2/FluidR3_GM.sf2)

# require_player BUILD [SONG]: sets velmora to BUILD's player; ends the
# script (status 2) when it is not built or the song is missing.
require_player() {
    local me; me=$(basename "$0")
    velmora=$(cd "$1" && pwd)/velmora
    [ -x "$velmora" ] || { echo "$me: no $velmora" >&2; exit 2; }
    [ $# -lt 2 ] || [ -f "$2" ] || { echo "$me: no song $2 (apt-get install planetblupi-music-midi)" >&2; exit 2; }
}
