#!/usr/bin/env bash
# Builds the tool and the simulated gauge and opens the window. The build tree's program
# directory, build/bin, holds comm.set and the COMn links. Without a gauge of your own,
# the simulator answers behind COM4; a COM4 link to a real adapter or to a simulator you
# started yourself, or a comm.set that chooses another port, is used as it is.
# Arguments go to the tool: scripts/run.sh --log rain.csv
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# The window is what this script is for: on a platform that draws it nowhere (offscreen,
# minimal) nobody could see it, work it or close it, and it would run until killed.
case "${QT_QPA_PLATFORM:-}" in
offscreen* | minimal*)
    echo "scripts/run.sh opens a window to work in, and QT_QPA_PLATFORM=$QT_QPA_PLATFORM draws it nowhere." >&2
    echo "Unset QT_QPA_PLATFORM in a desktop session. Without a display, the shell program needs none:" >&2
    echo "  scripts/build.sh && build/bin/zr4620d-cli --help" >&2
    exit 1
    ;;
esac
if [[ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
    echo "scripts/run.sh opens a window and needs a display: neither DISPLAY nor WAYLAND_DISPLAY is set." >&2
    echo "Run it in a desktop session. Without a display, the shell program needs none:" >&2
    echo "  scripts/build.sh && build/bin/zr4620d-cli --help" >&2
    exit 1
fi

"$root/scripts/setup.sh"
"$root/scripts/build.sh"

bin="$root/build/bin"
tool="$bin/zr4620d"
sim="$root/build/sim/zr4620d-sim"
link="$bin/COM4"
# What this script made: the link's target and its simulator's pid. Only such a link,
# with its simulator gone, is replaced; anybody else's is left alone.
marker="$bin/.run-sh-COM4"
echo "Settings directory: $bin (comm.set, COMn links)"

saved_port=""
if [[ -f "$bin/comm.set" ]]; then
    saved_port=$(head -c 64 "$bin/comm.set" | tr -d ' \t\r' | cut -d, -f1 | head -n 1)
fi

ours_and_stale=false
if [[ -L "$link" && -f "$marker" ]]; then
    read -r made_target made_pid <"$marker" || true
    if [[ "$(readlink "$link")" == "${made_target:-}" ]] && ! kill -0 "${made_pid:-0}" 2>/dev/null; then
        ours_and_stale=true
    fi
fi

sim_pid=""
cleanup() {
    if [[ -n "$sim_pid" ]]; then
        kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
        rm -f "$marker"
    fi
    true
}
trap cleanup EXIT

if [[ -n "$saved_port" && "$saved_port" != "4" ]]; then
    echo "comm.set chooses COM$saved_port: using it, no simulated gauge."
elif [[ -L "$link" && "$ours_and_stale" == false && -e "$link" ]]; then
    echo "COM4 points to $(readlink "$link"): using that device, no simulated gauge."
elif [[ -L "$link" && "$ours_and_stale" == false ]]; then
    echo "COM4 points to $(readlink "$link"), which is gone; this script did not make that link" \
        "and leaves it. Remove it (rm $link) to get the simulated gauge."
elif [[ -e "$link" && ! -L "$link" ]]; then
    echo "$link exists and is no link: using it as it is."
else
    rm -f "$marker"
    "$sim" --link "$link" --rain 6 --quiet >/dev/null &
    sim_pid=$!
    for _ in $(seq 50); do [[ -L "$link" ]] && break; sleep 0.1; done
    echo "$(readlink "$link") $sim_pid" >"$marker"
    echo "Simulated gauge at address 1 behind COM4 ($(readlink "$link"))."
fi

# The same check the window makes when it opens the port, with the reason said plainly.
"$tool" --check-port || true
"$tool" "$@"
