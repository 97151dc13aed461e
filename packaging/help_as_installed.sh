#!/bin/sh
# Prints PROGRAM's output for the remaining arguments as the installed program prints it,
# for help2man: in English, without a display, with the program named without its build
# path, and with the user's settings directory where the build tree's portable program
# names its own directory. The "Exit status:" paragraph of --help becomes the page's EXIT
# STATUS section (help2man's *Section* line).
# Usage: help_as_installed.sh PROGRAM [ARGUMENT...]
set -eu
program=$1
shift
dir=$(cd "$(dirname "$program")" && pwd -P)
name=$(basename "$program")
LC_ALL=C.UTF-8 LANGUAGE=en QT_QPA_PLATFORM=offscreen "$program" "$@" |
    sed -e "s|^\(  *\)$dir (portable: the program's directory)\$|\1~/.config/$name (installed: the user's settings directory)|" \
        -e "s|$program|$name|g" -e "s|$dir/$name|$name|g" -e 's|^Exit status:$|*Exit Status*|'
