#!/usr/bin/env bash
# Configures and builds into build/ (or the directory given as $BUILD_DIR).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
# What building needs, installed when missing (as root; otherwise it says what to install).
"$root/scripts/setup.sh"
# ZR_WERROR=ON (as scripts/test.sh sets it) turns warnings into errors, here and in the .exe.
# Unset, the build directory keeps what it had, so that scripts/run.sh after scripts/test.sh
# does not rebuild everything for other flags.
werror=()
[[ -n "${ZR_WERROR:-}" ]] && werror=(-DZR_WERROR="$ZR_WERROR")
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} "${werror[@]}" "$@" >/dev/null
cmake --build "$build"
# zr4620d-cli.exe for Windows, cross-built into $build/mingw when mingw-w64 is installed.
if command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
    cmake -S "$root" -B "$build/mingw" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZR_CLI_ONLY=ON "${werror[@]}" \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" >/dev/null
    cmake --build "$build/mingw"
fi
