#!/usr/bin/env bash
# Runs a test program as a user that file permissions bind: as itself when it is not
# root, else as "nobody". Exit 77 (CTest's skip) when that user cannot run it here.
set -u
if [[ $(id -u) -ne 0 ]]; then
    exec "$@"
fi
if ! id nobody >/dev/null 2>&1; then
    echo "skipped: running as root and there is no user nobody" >&2
    exit 77
fi
as_nobody=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups)
if ! "${as_nobody[@]}" test -x "$1"; then
    echo "skipped: nobody cannot run $1 (a directory above it is closed to others)" >&2
    exit 77
fi
cd /tmp && exec env HOME=/tmp "${as_nobody[@]}" "$@"
