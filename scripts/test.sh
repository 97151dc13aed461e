#!/usr/bin/env bash
# Builds everything and runs every test: the suite under AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan/), a short run of each fuzz target
# (build-fuzz/), then the suite itself (build/), whose summary closes the output. The soak
# group (ctest -L soak: the monitor for ten minutes) is left out.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${JOBS:-$(nproc)}  # JOBS=8 on a shared machine
export QT_QPA_PLATFORM=offscreen
# Warnings are errors in every build here (scripts/build.sh and scripts/fuzz.sh pass it on).
export ZR_WERROR=ON

"$root/scripts/setup.sh" --fuzz --format

echo "== formatting"
"$root/scripts/format.sh" --check

echo "== build: sanitizers"
BUILD_DIR="$root/build-asan" "$root/scripts/build.sh" -DZR_SANITIZE=ON
echo "== tests under AddressSanitizer + UndefinedBehaviorSanitizer"
log="$root/build-asan/ctest.log"
if ! (cd "$root/build-asan" && ctest -j"$jobs" -LE soak --timeout 300 --output-on-failure >"$log" 2>&1); then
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
log="$root/build/ctest.log"
status=0
ctest -j"$jobs" -LE soak --timeout 300 --output-on-failure 2>&1 | tee "$log" || status=1
# A skipped test counts as passed in ctest's percentage: the permission cases, for one,
# skip when no unprivileged user can run them here. Say so last, where it is read.
skipped=$({ grep -E 'Test +#[0-9]+: .*\*\*\*Skipped' "$log" || true; } |
    sed -E 's/.*Test +#[0-9]+: ([^ ]+).*/\1/' | tr '\n' ' ')
skipped=${skipped% }
if [[ -n $skipped ]]; then
    echo "NOT RUN (skipped, counted as passed above): $skipped"
    echo "  see their reasons with:  cd build && ctest --output-on-failure -V -R '${skipped// /|}'"
fi
exit $status
