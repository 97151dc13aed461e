#!/usr/bin/env bash
# Builds everything and runs every test: the suite under AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan/), a short run of each fuzz target
# (build-fuzz/), then the suite itself (build/), whose summary closes the output.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

"$root/scripts/setup.sh" --fuzz --format

echo "== formatting"
"$root/scripts/format.sh" --check

echo "== build: sanitizers"
BUILD_DIR="$root/build-asan" "$root/scripts/build.sh" -DZR_SANITIZE=ON
echo "== tests under AddressSanitizer + UndefinedBehaviorSanitizer"
log="$root/build-asan/ctest.log"
if ! (cd "$root/build-asan" && ctest -j"$jobs" --timeout 300 --output-on-failure >"$log" 2>&1); then
    cat "$log"
    exit 1
fi
grep -E 'tests passed|Total Test time' "$log"

echo "== fuzzing (${FUZZ_SECONDS:-30} s per target)"
"$root/scripts/fuzz.sh" | grep '^fuzz'

echo "== build"
"$root/scripts/build.sh"
echo "== tests"
cd "$root/build"
ctest -j"$jobs" --timeout 300 --output-on-failure
