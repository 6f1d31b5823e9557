#!/bin/sh
# Installs the build into a fresh prefix and checks the host tree it lays out:
# every piece in place, no path of this machine's build in any file, and
# fbd-inspect working from elsewhere without a library path.
# A third argument "sanitized" skips the path check: the sanitizers record
# each source's full path in the binaries, and such builds are never shipped.
set -eu
build=$1
source=$2
sanitized=${3:-}
prefix=$build/install-check
rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

for file in fbd/bin/fbd-inspect fbd/plugins/libdivfplugin.so fbd/lib/libfbd_block.so.1 \
            fbd/translations/divfplugin_en.qm fbd/include/cblock.h; do
    [ -e "$prefix/$file" ] || { echo "missing: $file"; exit 1; }
done

if [ "$sanitized" != sanitized ] && grep -rlF -e "$source" -e "$build" "$prefix"; then
    echo "the files above name a path of the build machine"
    exit 1
fi

export XDG_RUNTIME_DIR="$prefix/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
cd /
listed=$(env -u LD_LIBRARY_PATH "$prefix/fbd/bin/fbd-inspect" list)
[ "$listed" = "$(printf 'divf\t除(A)\ticon ok\tlibdivfplugin.so')" ] || { echo "list: $listed"; exit 1; }
title=$(env -u LD_LIBRARY_PATH "$prefix/fbd/bin/fbd-inspect" --lang en show divf | grep '^title')
[ "$title" = "title       Divide (A)" ] || { echo "show --lang en: $title"; exit 1; }
echo "installed tree works"
