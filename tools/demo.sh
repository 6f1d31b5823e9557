#!/bin/sh
# Builds the plug-in, installs a host tree into stage/, and shows there what
# an editor would find: the palette entry and a placed block with 4 inputs.
set -eu
cd "$(dirname "$0")/.."
tools/deps.sh demo

cmake -S . -B build -G Ninja
cmake --build build
rm -rf stage
cmake --install build --prefix stage

# Qt warns at every start when there is no login session (as for root).
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    XDG_RUNTIME_DIR=$(mktemp -d)
    export XDG_RUNTIME_DIR
fi

inspect=stage/fbd/bin/fbd-inspect
echo
echo "\$ $inspect list"
"$inspect" list
echo
echo "\$ $inspect show divf --set SwitchFNum=4 --render stage/divf.png"
"$inspect" show divf --set SwitchFNum=4 --render stage/divf.png
echo
echo "The block's picture is in $(pwd)/stage/divf.png"
