#!/usr/bin/env bash
# The end-of-song chain of a looping queue of real songs (`velmora_bench
# queue chain`) while BUSY other players (the whole program, each playing a
# song on SDL's dummy driver, on a private Xvfb display) play beside it on
# the same CPUs (PIN, default taskset -c 12-13):
#
#   bench/busy_chain.sh BUILD_DIR [BUSY] [ROUNDS] SONG...
#
# Defaults: 8 players, 2 rounds. The players play music004.mid, the bench
# and they the same SoundFont ($VELMORA_SOUNDFONT, else FluidR3_GM). Prints
# the bench's chain figures; BUSY=0 gives the same without the players.
set -euo pipefail
build=$(cd "${1:?build directory}" && pwd)
busy=${2:-8}
rounds=${3:-2}
shift 3 2>/dev/null || shift $#
[ $# -gt 0 ] || { echo "busy_chain.sh: name the songs of the queue" >&2; exit 2; }
PIN=${PIN-taskset -c 12-13}
. "$(dirname "$0")/common.sh"
require_player "$build" /usr/share/planetblupi/music/music004.mid
work=$(mktemp -d)
private_display 230
export SDL_AUDIODRIVER=dummy VELMORA_SOUNDFONT=${VELMORA_SOUNDFONT:-/usr/share/sounds/sf2/FluidR3_GM.sf2}
players=()
for _ in $(seq "$busy"); do
    $PIN "$velmora" /usr/share/planetblupi/music/music004.mid >/dev/null 2>&1 &
    players+=($!)
done
sleep 2  # every player past its start
echo "$busy players playing beside it, pinned: ${PIN:-no}"
$PIN "$build/bench/velmora_bench" queue chain "$rounds" "$@" | grep '^chain_'
[ ${#players[@]} -eq 0 ] || { kill -TERM "${players[@]}" 2>/dev/null || true; wait "${players[@]}" 2>/dev/null || true; }
