#!/bin/sh
# SPDX-License-Identifier: BSD-3-Clause
# Builds the plug-in, installs a host tree into stage/, and shows there what
# an editor would find: the palette entry, a placed block with 4 inputs, and
# the editor window with the sample diagram.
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
editor=stage/fbd/bin/fbd-editor
echo
echo "\$ $editor --screenshot stage/editor.png examples/diagrams/two-divisions.xml"
"$editor" --screenshot stage/editor.png examples/diagrams/two-divisions.xml
echo
echo "The block's picture is in $(pwd)/stage/divf.png, the editor's in $(pwd)/stage/editor.png."
echo "On a desktop: $editor examples/diagrams/two-divisions.xml"
