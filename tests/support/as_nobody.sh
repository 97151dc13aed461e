#!/usr/bin/env bash
# Runs a test program as a user that file permissions bind: as itself when it is not
# root, else as "nobody". A program nobody cannot reach (a clone under a mode-700 home such
# as /root) is copied to a temporary directory under /tmp first; the permission cases need
# nothing else of the build tree. Exit 77 (CTest's skip) when that user still cannot run it.
set -u
if [[ $(id -u) -ne 0 ]]; then
    exec "$@"
fi
if ! id nobody >/dev/null 2>&1; then
    echo "skipped: running as root and there is no user nobody" >&2
    exit 77
fi
as_nobody=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups)
program=$1
shift
if ! "${as_nobody[@]}" test -x "$program"; then
    copy=$(mktemp -d /tmp/zr-as-nobody.XXXXXX) || exit 1
    trap 'rm -rf "$copy"' EXIT
    chmod 755 "$copy"
    cp "$program" "$copy/" && chmod 755 "$copy/$(basename "$program")"
    program=$copy/$(basename "$program")
    if ! "${as_nobody[@]}" test -x "$program"; then
        echo "skipped: nobody cannot run $program, not even copied under /tmp" >&2
        exit 77
    fi
fi
cd /tmp && env HOME=/tmp "${as_nobody[@]}" "$program" "$@"
