#!/bin/sh
# Checks an installed manual page against its program: it renders without a groff warning,
# its NAME line names the program, it has the sections EXIT STATUS, FILES, EXAMPLES and SEE
# ALSO, and every option that PROGRAM --help lists is in it.
# Usage: check_man_page.sh PAGE.1.gz PROGRAM
set -eu
page=$1
program=$2
name=$(basename "$program")
command -v man >/dev/null || { echo "man is not installed (Debian: man-db)"; exit 77; }

# A line that cannot be filled to the margin (the CSV sample, the one-line python) only looks
# ragged; lintian lets that pass too. Any other warning is a fault of the page.
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null |
    grep -v 'warning.*cannot adjust line') || true
if [ -n "$warnings" ]; then
    echo "$page: groff says: $warnings"
    exit 1
fi
rendered=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -E UTF-8 -l "$page" 2>/dev/null | col -b)
if ! printf '%s\n' "$rendered" | grep -A1 '^NAME$' | grep -q "^ *$name - [a-z]"; then
    echo "$page: no NAME line for $name:"
    printf '%s\n' "$rendered" | head -n 8
    exit 1
fi
for section in "EXIT STATUS" FILES EXAMPLES "SEE ALSO"; do
    if ! printf '%s\n' "$rendered" | grep -qx "$section"; then
        echo "$page: no $section section"
        exit 1
    fi
done
options=$(LC_ALL=C.UTF-8 LANGUAGE=en QT_QPA_PLATFORM=offscreen "$program" --help |
    grep -oE '^ +(-[a-zA-Z], )?--[a-z][a-z-]*' | grep -oE -- '--?[a-zA-Z][a-z-]*' | sort -u)
if [ -z "$options" ]; then
    echo "$program --help lists no options"
    exit 1
fi
missing=0
for option in $options; do
    if ! printf '%s\n' "$rendered" | grep -qE -- "(^|[ ,])$option([ ,=]|\$)"; then
        echo "$page: $option is not in the page"
        missing=1
    fi
done
[ "$missing" -eq 0 ] && echo "$page: NAME and $(echo "$options" | wc -l) options of --help"
exit "$missing"
