#!/bin/sh
# Installs the Debian 12 packages the build needs, when they are missing.
# Usage: tools/deps.sh [demo]   (demo adds a font with Chinese glyphs for pictures)
set -eu

packages="cmake ninja-build g++ make binutils qtbase5-dev qttools5-dev qttools5-dev-tools libbenchmark-dev"
[ "${1:-}" = demo ] && packages="$packages fonts-wqy-microhei"

missing=""
for package in $packages; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" \
        || missing="$missing $package"
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
echo "Installing:$missing"
$sudo apt-get update
# shellcheck disable=SC2086
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
