#!/bin/sh
# SPDX-License-Identifier: BSD-3-Clause
# The kit as a block author meets it: install this build, then configure,
# build and install tests/consumer against the installed tree alone, and
# list both libraries' blocks with the installed fbd-inspect. Also the
# kit's messages for a wrong version and wrong arguments, and pkg-config
# through the qmake route.
# Usage: consumercheck.sh BUILD SOURCE TREE PACKAGE QMAKE
set -eu
build=$1
source=$2
tree=$3
package=$4
qmake=${5:-}
work=$build/consumer-check
prefix=$work/prefix
rm -rf "$work"
mkdir -p "$work"
cmake --install "$build" --prefix "$prefix" >/dev/null

configure() {
    dir=$1
    shift
    cmake -S "$source/tests/consumer" -B "$work/$dir" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
        -DFBD_PACKAGE="$package" "$@" >"$work/$dir.log" 2>&1
}
# Only CMAKE_PREFIX_PATH: no path into this build.
configure consumer || { cat "$work/consumer.log"; exit 1; }
cmake --build "$work/consumer" >"$work/consumer-build.log" 2>&1 || { cat "$work/consumer-build.log"; exit 1; }
cmake --install "$work/consumer" --prefix "$prefix" >/dev/null

inspect="$prefix/$tree/bin/fbd-inspect"
listed=$(env -u LD_LIBRARY_PATH "$inspect" list)
expected=$(printf 'divf\t除(A)\ticon ok\tlibdivfplugin.so\nnegf\t取反\tno icon\tlibnegfplugin.so')
[ "$listed" = "$expected" ] || { echo "list: $listed"; exit 1; }
title=$(env -u LD_LIBRARY_PATH "$inspect" --lang en show negf | grep '^title')
[ "$title" = "title       Negate" ] || { echo "negf in English: $title"; exit 1; }

# Each mistake: configure fails with one error that names it.
mistake() {
    name=$1
    words=$2
    shift 2
    if configure "$name" "$@"; then
        echo "$name: configure succeeded"
        exit 1
    fi
    [ "$(grep -c 'CMake Error' "$work/$name.log")" -eq 1 ] || { cat "$work/$name.log"; exit 1; }
    grep -q "$words" "$work/$name.log" || { cat "$work/$name.log"; exit 1; }
}
mistake version-2 "requested version \"2\"" -DFBD_VERSION_WANTED=2
mistake no-sources "SOURCES is empty" -DCONSUMER_MISUSE=no-sources
mistake missing-ts "nosuch_en.ts does not exist" -DCONSUMER_MISUSE=missing-ts

# qmake with pkg-config: the division block built against the installed tree.
if [ -n "$qmake" ]; then
    mkdir -p "$work/qmake"
    (cd "$work/qmake" && PKG_CONFIG_PATH="$prefix/$tree/lib/pkgconfig" "$qmake" FBD_USE_PKGCONFIG=1 \
        "$source/divfplugin/divfplugin.pro" >qmake.log 2>&1 && make -j"$(nproc)" >make.log 2>&1) \
        || { tail -30 "$work/qmake/make.log" "$work/qmake/qmake.log"; exit 1; }
    plugin=$(find "$work/qmake" -name libdivfplugin.so)
    readelf -d "$plugin" | grep -q "NEEDED.*libfbd_block" || { echo "qmake plug-in does not need fbd_block"; exit 1; }
fi
echo "the kit works from the installed tree"
