#!/bin/sh
# SPDX-License-Identifier: BSD-3-Clause
# Installs the Debian 12 packages the build needs, when they are missing.
# Usage: tools/deps.sh [qt6] [demo] [deb]
#   qt6    Qt 6 instead of Qt 5
#   demo   a font with Chinese glyphs for the pictures
#   deb    what cpack -G DEB and its check need (dpkg-shlibdeps, lintian)
set -eu

# The same lists the configure step names when Qt is missing.
lists="$(dirname "$0")/../cmake/qt-packages.txt"
qt5=$(sed -n 's/^5 //p' "$lists")
qt6=$(sed -n 's/^6 //p' "$lists")
# The editor's checks: a real window under Xvfb, a screen grab, the
# diagram schema check, memcheck, a screen reader's view (the
# accessibility bus and registry, pyatspi, keys sent with xdotool).
packages="cmake ninja-build g++ make binutils pkg-config util-linux clang-format git python3 libbenchmark-dev locales
    xvfb xauth imagemagick libxml2-utils valgrind x11-utils xdotool dbus at-spi2-core python3-pyatspi"
qt=$qt5
for word in "$@"; do
    case "$word" in
        qt6) qt=$qt6 ;;
        demo) packages="$packages fonts-wqy-microhei" ;;
        deb) packages="$packages dpkg-dev lintian" ;;
        *) echo "usage: tools/deps.sh [qt6] [demo] [deb]" >&2; exit 2 ;;
    esac
done
packages="$packages $qt"

missing=""
for package in $packages; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" \
        || missing="$missing $package"
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    sudo=""
elif command -v sudo >/dev/null 2>&1; then
    sudo="sudo"
else
    # Without root or sudo the packages are an administrator's to install.
    echo "tools/deps.sh: missing packages:$missing" >&2
    echo "ask an administrator to run: apt-get update && apt-get install --no-install-recommends$missing" >&2
    exit 1
fi
echo "Installing:$missing"
$sudo apt-get update
# shellcheck disable=SC2086
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
