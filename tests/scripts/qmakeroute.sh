#!/bin/sh
# SPDX-License-Identifier: BSD-3-Clause
# Builds the qmake route (divf.pro) into its own folder and checks that the
# CMake build's fbd-inspect lists its plug-in and that a bare loader, with
# no library path, finds the qmake build's own fbd_block.
set -eu
. "$(dirname "$0")/divfline.sh"
qmake=$1
source=$2
dir=$3
inspect=$4
plainload=$5
tree=$6
rm -rf "$dir"
mkdir -p "$dir"
cd "$dir"
"$qmake" "$source/divf.pro" >qmake.log 2>&1 || { cat qmake.log; exit 1; }
make -j"$(nproc)" >make.log 2>&1 || { tail -40 make.log; exit 1; }

listed=$("$inspect" --plugins "$tree/plugins" list)
echo "$listed"
[ "$listed" = "$(divf_line)" ] || { echo "list: $listed"; exit 1; }
env -u LD_LIBRARY_PATH "$plainload" "$tree/plugins/libdivfplugin.so"
[ -e "$tree/translations/divfplugin_en.qm" ] || { echo "no translation"; exit 1; }
# The runtime library exports its one entry point and nothing else.
exports=$(nm -D --defined-only "$tree/runtime/libdivfruntime.so" | awk '$2 == "T" { print $3 }')
[ "$exports" = "fbd_runtime_types" ] || { echo "runtime library exports: $exports"; exit 1; }
echo "qmake route works"
