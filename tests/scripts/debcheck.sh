#!/bin/sh
# SPDX-License-Identifier: BSD-3-Clause
# Checks the Debian packages cpack made in BUILD: lintian reports no error
# and no warning but the one docs/debian-packages.md keeps, each package holds
# what its table says, and the unpacked packages work together:
# fbd-inspect lists the block.
# Usage: debcheck.sh BUILD PLUGIN_PACKAGE PLUGIN_PATH INSPECT_PATH PACKAGE...
set -eu
. "$(dirname "$0")/divfline.sh"
build=$1
plugin_package=$2
plugin_path=$3
inspect=$4
shift 4
source=$(cd "$(dirname "$0")/../.." && pwd)
python3 "$source/tests/scripts/debcontents.py" "$build" "$source/docs/debian-packages.md" "$@"

cd "$build"
ls ./*.deb >/dev/null
report=$(lintian --tag-display-limit 0 ./*.deb 2>&1 | grep -v "running with root privileges" || true)
[ -z "$report" ] || echo "$report"
if echo "$report" | grep "^[EW]:" | grep -qv ": maintscript-calls-ldconfig "; then
    echo "lintian reports errors or warnings beyond the one kept"
    exit 1
fi

# Each package says what it is in a summary line of its own.
summaries=$(for deb in ./*.deb; do dpkg-deb -f "$deb" Description | head -n 1; done)
if [ "$(echo "$summaries" | sort -u | wc -l)" -ne "$(ls ./*.deb | wc -l)" ]; then
    echo "packages share a summary line:"
    echo "$summaries"
    exit 1
fi

dpkg -c "$plugin_package"_*.deb | grep -q " \./$plugin_path\$" \
    || { dpkg -c "$plugin_package"_*.deb; echo "no $plugin_path"; exit 1; }

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
for deb in ./*.deb; do dpkg-deb -x "$deb" "$root"; done
libdir=$(dirname "$root/$plugin_path")/../..
listed=$(LD_LIBRARY_PATH="$libdir" "$root/$inspect" list)
[ "$listed" = "$(divf_line)" ] || { echo "list: $listed"; exit 1; }
title=$(LD_LIBRARY_PATH="$libdir" "$root/$inspect" --lang en show divf | grep '^title')
[ "$title" = "title       Divide (A)" ] || { echo "show --lang en: $title"; exit 1; }
echo "Debian packages are sound"
