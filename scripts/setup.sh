#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need, when missing.
# Usage: scripts/setup.sh [--fuzz] [--format] [--package]
#   --fuzz adds clang and its sanitizer runtimes, --format clang-format, --package what
#   building and checking the Debian package needs.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-serialport-dev qt6-charts-dev libqt6opengl6-dev qt6-translations-l10n
    qt6-l10n-tools qt6-tools-dev locales libc-l10n
    fonts-noto-cjk fonts-liberation2 fonts-wqy-microhei poppler-utils
    libmodbus-dev mbpoll ser2net socat
    libcli11-dev nlohmann-json3-dev g++-mingw-w64-x86-64-posix wine wine64
    python3 gettext
    mosquitto mosquitto-clients libmosquitto-dev openssl
    libsqlite3-dev sqlite3 libcpp-httplib-dev
    prometheus chromium
    influxdb
    desktop-file-utils appstream
    help2man man-db
    xvfb qt6-qpa-plugins
    xdotool
)
for option in "$@"; do
    case "$option" in
    --fuzz) packages+=(clang-14 libclang-rt-14-dev) ;;
    --format) packages+=(clang-format) ;;
    --package) packages+=(dpkg-dev file lintian) ;;
    *) echo "setup.sh: unknown option $option" >&2; exit 2 ;;
    esac
done

# The console's Chinese lines are tested under zh_CN.UTF-8, with the C library's reasons in
# Chinese too; the locale is generated once, by root.
zh_locale_missing() { ! locale -a 2>/dev/null | grep -qix 'zh_CN.utf8'; }

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [[ ${#missing[@]} -eq 0 ]]; then
    if zh_locale_missing && [[ $(id -u) -eq 0 ]]; then
        localedef -i zh_CN -f UTF-8 zh_CN.UTF-8 || echo "setup.sh: zh_CN.UTF-8 could not be made" >&2
    elif zh_locale_missing; then
        echo "The locale zh_CN.UTF-8 is missing (its test is skipped); as root:  localedef -i zh_CN -f UTF-8 zh_CN.UTF-8" >&2
    fi
    exit 0
fi

if [[ $(id -u) -ne 0 ]]; then
    echo "Missing packages: ${missing[*]}" >&2
    echo "Install them as root with:  apt-get install -y ${missing[*]}" >&2
    echo "(or, where sudo is set up:  sudo apt-get install -y ${missing[*]})" >&2
    exit 1
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
if zh_locale_missing; then
    localedef -i zh_CN -f UTF-8 zh_CN.UTF-8 || echo "setup.sh: zh_CN.UTF-8 could not be made" >&2
fi
