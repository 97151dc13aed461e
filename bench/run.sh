#!/usr/bin/env bash
# Builds everything into build/ and runs the benchmark, which prints one table on stdout.
# Arguments go to the benchmark: bench/run.sh --quick for a short smoke run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# Only the table goes to stdout: bench/run.sh > table.txt
"$root/scripts/setup.sh" >&2
"$root/scripts/build.sh" >&2
bench="${BUILD_DIR:-$root/build}/bench/zr4620d-bench"
if [[ ! -x "$bench" ]]; then
    echo "$bench was not built (it needs a POSIX system and libmodbus-dev)." >&2
    exit 1
fi
QT_QPA_PLATFORM=offscreen "$bench" "$@"
# Then zr4620d-cli against the simulator, beside mbpoll: a table of its own.
echo
"${BUILD_DIR:-$root/build}/bench/zr4620d-cli-bench" "$@"
