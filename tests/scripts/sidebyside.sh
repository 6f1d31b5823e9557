#!/bin/sh
# SPDX-License-Identifier: BSD-3-Clause
# Installs a Qt 5 and a Qt 6 build into one prefix: no file of one may be a
# file of the other, each installed tree lists the block, and each tool
# says in plain words that the other's plug-in is not for it.
# Usage: sidebyside.sh BUILD_QT5 BUILD_QT6
set -eu
. "$(dirname "$0")/divfline.sh"
qt5=$1
qt6=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$qt5" --prefix "$prefix" >/dev/null
cp "$qt5/install_manifest.txt" "$prefix.qt5"
cmake --install "$qt6" --prefix "$prefix" >/dev/null
cp "$qt6/install_manifest.txt" "$prefix.qt6"
shared=$(sort "$prefix.qt5" "$prefix.qt6" | uniq -d)
rm -f "$prefix.qt5" "$prefix.qt6"
[ -z "$shared" ] || { echo "installed by both: $shared"; exit 1; }

block=$(divf_line)
for tree in fbd fbd6; do
    listed=$(env -u LD_LIBRARY_PATH "$prefix/$tree/bin/fbd-inspect" list)
    [ "$listed" = "$block" ] || { echo "$tree: $listed"; exit 1; }
done
"$prefix/fbd/bin/fbd-inspect" --plugins "$prefix/fbd6/plugins" list 2>&1 \
    | grep -q "skipped libdivfplugin.so: built for Qt 6\.[0-9]*; this tool runs on Qt 5\.15"
"$prefix/fbd6/bin/fbd-inspect" --plugins "$prefix/fbd/plugins" list 2>&1 \
    | grep -q "skipped libdivfplugin.so: built for Qt 5\.15; this tool runs on Qt 6\."
echo "Qt 5 and Qt 6 trees stand side by side"
