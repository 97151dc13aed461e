#!/usr/bin/env bash
# Builds the Debian package build/zr4620d_<version>_<arch>.deb from the install rules
# (prefix /usr), lists what went into it and checks it with lintian, which must report no
# error and no warning (the exit status is 1 then). Install it with
#   apt-get install ./build/zr4620d_*.deb
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/setup.sh" --package
# Installed under /usr: the program then knows /usr/bin as its own and keeps
# settings per user. The build tree itself stays portable (build/bin).
"$root/scripts/build.sh" -DCMAKE_INSTALL_PREFIX=/usr >&2
rm -f "$build"/zr4620d_*.deb
(cd "$build" && cpack -G DEB >&2)
deb=$(ls "$build"/zr4620d_*.deb)
echo "== $(basename "$deb")"
dpkg-deb --field "$deb" Package Version Architecture Depends
dpkg-deb --contents "$deb" | awk '{print $NF}' | grep -v '/$'

echo "== lintian --pedantic"
# lintian warns when run as root, which the tag filter below does not count.
report=$(lintian --pedantic --display-info "$deb" 2>&1 | grep -v '^running with root privileges' || true)
[[ -n "$report" ]] && echo "$report"
if grep -qE '^[EW]: ' <<<"$report"; then
    echo "package.sh: lintian reports errors or warnings for $(basename "$deb")" >&2
    exit 1
fi
echo "lintian: no errors or warnings"

# zr4620d-cli.exe for Windows as a .zip, when scripts/build.sh cross-built it.
if [[ -f "$build/mingw/bin/zr4620d-cli.exe" ]]; then
    zip=$build/zr4620d-cli_$(dpkg-deb --field "$deb" Version)_win64.zip
    rm -f "$zip" && (cd "$build/mingw/bin" && python3 -m zipfile -c "$zip" zr4620d-cli.exe) && echo "== $(basename "$zip")"
fi
