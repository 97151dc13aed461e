#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for FUZZ_SECONDS (default 30),
# all at once. A longer run: FUZZ_SECONDS=3600 scripts/fuzz.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-fuzz"
seconds=${FUZZ_SECONDS:-30}
"$root/scripts/setup.sh" --fuzz
werror=()
[[ -n "${ZR_WERROR:-}" ]] && werror=(-DZR_WERROR="$ZR_WERROR") # as scripts/build.sh
cmake -S "$root/tests/fuzz" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 "${werror[@]}" >/dev/null
cmake --build "$build"

pids=()
targets=(reply number comm_set requests telnet)
for t in "${targets[@]}"; do
    mkdir -p "$build/work/$t"
    "$build/fuzz_$t" -max_total_time="$seconds" -max_len=512 -artifact_prefix="$build/crash-$t-" \
        "$build/work/$t" "$root/tests/fuzz/corpus/$t" >"$build/$t.log" 2>&1 &
    pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
    if wait "${pids[$i]}"; then
        echo "fuzz ${targets[$i]}: $(grep -o 'Done [0-9]* runs' "$build/${targets[$i]}.log") clean"
    else
        echo "fuzz ${targets[$i]}: FAILED, see $build/${targets[$i]}.log" >&2
        tail -n 30 "$build/${targets[$i]}.log" >&2
        failed=1
    fi
done
exit $failed
