#!/bin/sh
# SPDX-License-Identifier: BSD-3-Clause
# Installs the build into a fresh prefix and checks the host tree it lays out:
# every piece in place, no path of this machine's build in any file, and
# fbd-inspect working from elsewhere without a library path.
# Usage: installcheck.sh BUILD SOURCE TREE sanitized|plain
# A sanitized build skips the path check: the sanitizers record each
# source's full path in the binaries, and such builds are never shipped.
set -eu
. "$(dirname "$0")/divfline.sh"
build=$1
source=$2
tree=$3
sanitized=$4
prefix=$build/install-check
rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

for file in bin/fbd-inspect bin/fbd-editor plugins/libdivfplugin.so runtime/libdivfruntime.so \
    translations/divfplugin_en.qm translations/fbd-editor_zh_CN.qm include/cblock.h include/fbd_runtime.h; do
    [ -e "$prefix/$tree/$file" ] || { echo "missing: $tree/$file"; exit 1; }
done
ls "$prefix/$tree"/lib/libfbd_block*.so.1 >/dev/null || { echo "missing: the host library"; exit 1; }

# The pkg-config file names the prefix it was installed to, and only that.
pc=$(ls "$prefix/$tree"/lib/pkgconfig/*.pc)
[ "$(sed -n 's/^prefix=//p' "$pc")" = "$prefix" ] || { echo "$pc: prefix is not $prefix"; exit 1; }
if grep -q '\.\.' "$pc"; then
    echo "$pc: a path with .. in it"
    exit 1
fi
if [ "$sanitized" != sanitized ] && grep -rlF -e "$source" -e "$build" "$prefix" | grep -vxF "$pc"; then
    echo "the files above name a path of the build machine"
    exit 1
fi

cd /
inspect="$prefix/$tree/bin/fbd-inspect"
listed=$(env -u LD_LIBRARY_PATH "$inspect" list)
[ "$listed" = "$(divf_line)" ] || { echo "list: $listed"; exit 1; }
title=$(env -u LD_LIBRARY_PATH "$inspect" --lang en show divf | grep '^title')
[ "$title" = "title       Divide (A)" ] || { echo "show --lang en: $title"; exit 1; }
# The installed tree runs a diagram with its own runtime library: 1 / 2.
ran=$(env -u LD_LIBRARY_PATH "$inspect" diagram "$source/examples/diagrams/two-divisions.xml" --run 1 \
    --force a=1 --force b=2 --json)
echo "$ran" | grep -q '"O1": "0.5"' || { echo "diagram --run: $ran"; exit 1; }
# Moved elsewhere, the tree works as it is; pkg-config gives its new paths
# once the .pc file's one prefix line says where it is now, as the docs tell.
moved=$(mktemp -d)
trap 'rm -rf "$moved"' EXIT
cp -a "$prefix/$tree" "$moved/"
listed=$(env -u LD_LIBRARY_PATH "$moved/$tree/bin/fbd-inspect" list)
[ "$listed" = "$(divf_line)" ] || { echo "list, moved: $listed"; exit 1; }
if command -v pkg-config >/dev/null; then
    movedpc=$(ls "$moved/$tree"/lib/pkgconfig/*.pc)
    sed -i "s|^prefix=.*|prefix=$moved|" "$movedpc"
    name=$(basename "$movedpc" .pc)
    libdir=$(PKG_CONFIG_PATH="$moved/$tree/lib/pkgconfig" pkg-config --variable=libdir "$name")
    [ "$libdir" = "$moved/$tree/lib" ] || { echo "pkg-config libdir, moved: $libdir"; exit 1; }
    flags=$(PKG_CONFIG_PATH="$moved/$tree/lib/pkgconfig" pkg-config --cflags --libs "$name")
    echo "$flags" | grep -q -- "-I$moved/$tree/include" || { echo "pkg-config flags, moved: $flags"; exit 1; }
    if echo "$flags" | grep -qF "$prefix"; then
        echo "pkg-config flags, moved, still name $prefix: $flags"
        exit 1
    fi
fi
echo "installed tree works"
