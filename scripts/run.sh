#!/usr/bin/env bash
# Builds the tool and the simulated gauge and opens the window. Without a gauge of
# your own, the simulator answers behind COM4; a COM4 link to a real adapter, or a
# comm.set that chooses another port, is used as it is.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"

bin="$root/build/bin"
tool="$bin/zr4620d"
sim="$root/build/sim/zr4620d-sim"
link="$bin/COM4"

saved_port=""
if [[ -f "$bin/comm.set" ]]; then
    saved_port=$(head -c 64 "$bin/comm.set" | tr -d ' \t\r' | cut -d, -f1 | head -n 1)
fi

sim_pid=""
cleanup() { [[ -n "$sim_pid" ]] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null; true; }
trap cleanup EXIT

if [[ -n "$saved_port" && "$saved_port" != "4" ]]; then
    echo "comm.set chooses COM$saved_port: using it, no simulated gauge."
elif [[ -L "$link" && "$(readlink "$link")" != /dev/pts/* ]]; then
    echo "COM4 points to $(readlink "$link"): using that device, no simulated gauge."
elif [[ -e "$link" && ! -L "$link" ]]; then
    echo "$link exists and is no link: using it as it is."
else
    "$sim" --link "$link" --rain 6 --quiet >/dev/null &
    sim_pid=$!
    for _ in $(seq 50); do [[ -L "$link" ]] && break; sleep 0.1; done
    echo "Simulated gauge at address 1 behind COM4 ($(readlink "$link"))."
fi

"$tool" "$@"
