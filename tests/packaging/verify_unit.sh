#!/usr/bin/env bash
# The monitor's unit as systemd reads it: `systemd-analyze verify` on an instance of the
# template, its program pointed at the build (the shell that starts it is the host's). systemd only warns about an unknown key or a
# value it cannot parse, so any word from it fails the test, not only its status.
# Usage: verify_unit.sh UNIT-TEMPLATE CLI-PROGRAM
set -u
command -v systemd-analyze >/dev/null || { echo "systemd-analyze is not installed"; exit 77; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
unit="$dir/zr4620d-monitor@test.service"
sed "s|/[^ ]*/zr4620d-cli |$2 |" "$1" >"$unit"
output=$(systemd-analyze verify --man=no "$unit" 2>&1)
status=$?
if [[ $status -ne 0 || -n $output ]]; then
    echo "systemd-analyze verify: status $status"
    echo "$output"
    exit 1
fi
echo "verified: $(grep -c '=' "$unit") settings"
