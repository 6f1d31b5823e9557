#!/bin/sh
# SPDX-License-Identifier: BSD-3-Clause
# The kit as a block author meets it: install this build, then configure,
# build and install examples/negfblock against the installed tree alone, and
# list both libraries' blocks with the installed fbd-inspect. Also the
# kit's messages for a wrong version and wrong arguments, pkg-config alone
# and through the qmake route, and this project added to another with
# add_subdirectory.
# Usage: consumercheck.sh BUILD SOURCE TREE PACKAGE VERSION PLAINLOAD [QMAKE]
set -eu
. "$(dirname "$0")/divfline.sh"
build=$1
source=$2
tree=$3
package=$4
version=$5
plainload=$6
qmake=${7:-}
work=$build/consumer-check
prefix=$work/prefix
rm -rf "$work"
mkdir -p "$work"
cmake --install "$build" --prefix "$prefix" >/dev/null

# The example as an author copies it; the kit's mistakes from a copy with
# the self-test project in place of its CMakeLists.txt.
misuse=$work/misuse-source
cp -r "$source/examples/negfblock" "$misuse"
cp "$source/tests/consumer/CMakeLists.txt" "$misuse/CMakeLists.txt"
configure() {
    dir=$1
    shift
    from="$source/examples/negfblock"
    [ "$dir" = consumer ] || from=$misuse
    cmake -S "$from" -B "$work/$dir" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
        -DFBD_PACKAGE="$package" "$@" >"$work/$dir.log" 2>&1
}
# Only CMAKE_PREFIX_PATH: no path into this build.
configure consumer || { cat "$work/consumer.log"; exit 1; }
cmake --build "$work/consumer" >"$work/consumer-build.log" 2>&1 || { cat "$work/consumer-build.log"; exit 1; }
cmake --install "$work/consumer" --prefix "$prefix" >/dev/null

inspect="$prefix/$tree/bin/fbd-inspect"
listed=$(env -u LD_LIBRARY_PATH "$inspect" list)
expected=$(divf_line; printf '\nnegf\t取反\ticon ok\tlibnegfplugin.so')
[ "$listed" = "$expected" ] || { echo "list: $listed"; exit 1; }
title=$(env -u LD_LIBRARY_PATH "$inspect" --lang en show negf | grep '^title')
[ "$title" = "title       Negate" ] || { echo "negf in English: $title"; exit 1; }

# The example's runtime library, installed beside the host's: negf of 1.5
# and 2 with Gain 3 is -10.5.
negf=$work/negf.xml
cat >"$negf" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<project xmlns="http://www.plcopen.org/xml/tc6_0201">
  <fileHeader companyName="c" productName="p" productVersion="1" creationDateTime="2026-12-25T00:00:00"/>
  <contentHeader name="negf"><coordinateInfo><fbd><scaling x="1" y="1"/></fbd><ld><scaling x="1" y="1"/></ld><sfc><scaling x="1" y="1"/></sfc></coordinateInfo></contentHeader>
  <types><dataTypes/><pous><pou name="main" pouType="program">
    <interface><localVars><variable name="r"><type><REAL/></type></variable></localVars></interface>
    <body><FBD>
      <inVariable localId="1"><position x="0" y="0"/><connectionPointOut/><expression>1.5</expression></inVariable>
      <inVariable localId="2"><position x="0" y="40"/><connectionPointOut/><expression>2.0</expression></inVariable>
      <block localId="3" typeName="negf"><position x="100" y="0"/>
        <inputVariables>
          <variable formalParameter="I1"><connectionPointIn><connection refLocalId="1"/></connectionPointIn></variable>
          <variable formalParameter="I2"><connectionPointIn><connection refLocalId="2"/></connectionPointIn></variable>
        </inputVariables><inOutVariables/>
        <outputVariables><variable formalParameter="O1"><connectionPointOut/></variable></outputVariables>
        <addData><data name="urn:fbd:block-properties" handleUnknown="preserve">
          <properties><property name="Gain" value="3"/><property name="Inputs" value="2"/></properties>
        </data></addData>
      </block>
      <outVariable localId="4"><position x="300" y="0"/><connectionPointIn><connection refLocalId="3" formalParameter="O1"/></connectionPointIn><expression>r</expression></outVariable>
    </FBD></body>
  </pou></pous></types>
  <instances><configurations/></instances>
</project>
XML
[ -e "$prefix/$tree/runtime/libnegfruntime.so" ] || { echo "missing: $tree/runtime/libnegfruntime.so"; exit 1; }
ran=$(env -u LD_LIBRARY_PATH "$inspect" diagram "$negf" --run 2 2>&1) || { echo "negf --run: $ran"; exit 1; }
[ "$ran" = "r = -10.5" ] || { echo "negf --run: $ran"; exit 1; }

# fbd-inspect links libfbd_block itself, so only a host without it proves
# that the installed plug-in finds the host library through its run path.
bare=$(env -u LD_LIBRARY_PATH "$plainload" "$prefix/$tree/plugins/libnegfplugin.so" 2>&1) \
    || { echo "bare host: $bare"; exit 1; }
[ "$bare" = "negfPlugin 取反" ] || { echo "bare host: $bare"; exit 1; }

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
    # CMake wraps its messages: the words are looked for across lines.
    tr -s ' \n' '  ' <"$work/$name.log" | grep -q "$words" || { cat "$work/$name.log"; exit 1; }
}
mistake version-2 "requested version \"2\"" -DFBD_VERSION_WANTED=2
# Same major only: an older major asked for is not this one.
mistake version-0 "requested version \"0.5\"" -DFBD_VERSION_WANTED=0.5
mistake no-sources "SOURCES is empty" -DCONSUMER_MISUSE=no-sources
mistake missing-ts "nosuch_en.ts does not exist; make it with: cd .*lupdate -source-language zh_CN negfplugin.cpp" -DCONSUMER_MISUSE=missing-ts
mistake same-ts "the translation negfplugin_en.qm is already made by negfplugin" -DCONSUMER_MISUSE=same-ts
other=$([ "$tree" = fbd ] && echo 6 || echo 5)
othername=$([ "$tree" = fbd ] && echo Fbd6 || echo Fbd)
if [ -d "/usr/lib/$(gcc -print-multiarch)/cmake/Qt$other" ]; then
    mistake other-qt "use find_package($othername) instead" -DCONSUMER_MISUSE=other-qt -DCONSUMER_OTHER_QT="$other"
fi
mistake component "has no component \"Widgets\"; it has: Block" -DFBD_COMPONENTS="COMPONENTS;Widgets"
# Asked for as optional, a missing component is no failure.
configure optional -DFBD_COMPONENTS="OPTIONAL_COMPONENTS;Widgets" || { cat "$work/optional.log"; exit 1; }

# The contract checker, from the package, as the example's CTest test.
(cd "$work/consumer" && ctest --output-on-failure >"$work/check.log" 2>&1) || { cat "$work/check.log"; exit 1; }
grep -q "negfplugin_check.*Passed" "$work/check.log" || { cat "$work/check.log"; echo "no checker test"; exit 1; }

# Hardened as divf, -z defs included, whatever the author's own flags.
plugin="$work/consumer/$tree/plugins/libnegfplugin.so"
readelf -d "$plugin" | grep -q "BIND_NOW\|FLAGS.*NOW" || { echo "negf: not bound now"; exit 1; }
readelf -lW "$plugin" | grep -q "GNU_RELRO" || { echo "negf: no RELRO"; exit 1; }
readelf -lW "$plugin" | grep "GNU_STACK" | grep -q "RW " || { echo "negf: executable stack"; exit 1; }
grep -q -- "-z,defs" "$work/consumer/build.ninja" || { echo "negf: not linked with -z defs"; exit 1; }

# Qt's versionless names switched off: the kit still works.
configure versionless -DQT_NO_CREATE_VERSIONLESS_TARGETS=ON -DQT_NO_CREATE_VERSIONLESS_FUNCTIONS=ON \
    || { cat "$work/versionless.log"; exit 1; }
cmake --build "$work/versionless" >"$work/versionless-build.log" 2>&1 || { cat "$work/versionless-build.log"; exit 1; }

# pkg-config alone: a one-file program using the header builds and links
# with nothing but what the .pc file says (QtGui included, for QIcon).
pc="$prefix/$tree/lib/pkgconfig"
pcname=$(basename "$(ls "$pc"/*.pc)" .pc)
[ "$(PKG_CONFIG_PATH="$pc" pkg-config --modversion "$pcname")" = "$version" ] \
    || { echo "pkg-config version is not $version"; exit 1; }
cat >"$work/usecblock.cpp" <<'CPP'
#include <cblock.h>
int main()
{
    CBlock block;
    return block.blockIcon().isNull() && block.inPorts().isEmpty() ? 0 : 1;
}
CPP
# shellcheck disable=SC2046
c++ -std=c++17 -fPIC -o "$work/usecblock" "$work/usecblock.cpp" $(PKG_CONFIG_PATH="$pc" pkg-config --cflags --libs "$pcname") \
    >"$work/usecblock.log" 2>&1 || { cat "$work/usecblock.log"; exit 1; }

# Added to another project with add_subdirectory, the plug-in still lands
# in that build's fbd/ tree.
mkdir -p "$work/outer"
cat >"$work/outer/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.16)
project(outer LANGUAGES CXX)
add_subdirectory("$source" divf)
CMAKE
qtmajor=$([ "$tree" = fbd ] && echo 5 || echo 6)
cmake -S "$work/outer" -B "$work/outer-build" -G Ninja -DBUILD_TESTING=OFF -DFBD_QT_MAJOR="$qtmajor" \
    >"$work/outer.log" 2>&1 && cmake --build "$work/outer-build" --target divfplugin >>"$work/outer.log" 2>&1 \
    || { tail -30 "$work/outer.log"; exit 1; }
[ -f "$work/outer-build/$tree/plugins/libdivfplugin.so" ] \
    || { echo "add_subdirectory: no $tree/plugins/libdivfplugin.so in the outer build"; exit 1; }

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
