#!/bin/sh
# SPDX-License-Identifier: BSD-3-Clause
# Builds the plug-in, installs a host tree into stage/, and shows there what
# an editor would find: the palette entry and a placed block with 4 inputs.
set -eu
cd "$(dirname "$0")/.."
tools/deps.sh demo

cmake --preset release
cmake --build --preset release
rm -rf stage
cmake --install build --prefix stage

inspect=stage/fbd/bin/fbd-inspect
echo
echo "\$ $inspect list"
"$inspect" list
echo
echo "\$ $inspect show divf --set SwitchFNum=4 --render stage/divf.png"
"$inspect" show divf --set SwitchFNum=4 --render stage/divf.png
echo
echo "The block's picture is in $(pwd)/stage/divf.png"
