#!/bin/sh
# SPDX-License-Identifier: BSD-3-Clause
# Installs what the build needs, then builds and runs the whole test suite
# through a workflow preset of CMakePresets.json.
#   tools/test.sh                 Qt 5, release build in build/
#   tools/test.sh sanitize        Qt 5, AddressSanitizer + UBSan in build-sanitize/
#   tools/test.sh qt6             Qt 6, release build in build-qt6/
#   tools/test.sh qt6-sanitize    Qt 6, sanitizers in build-qt6-sanitize/
#   tools/test.sh deb             Qt 5 Debian packages in build-deb/, then checks them
#   tools/test.sh qt6-deb         the same for Qt 6 in build-qt6-deb/
set -eu
cd "$(dirname "$0")/.."
preset=${1:-release}
case "$preset" in
    release | sanitize) tools/deps.sh ;;
    qt6 | qt6-sanitize) tools/deps.sh qt6 ;;
    deb) tools/deps.sh deb ;;
    qt6-deb) tools/deps.sh qt6 deb ;;
    *)
        echo "usage: tools/test.sh [release | sanitize | qt6 | qt6-sanitize | deb | qt6-deb]" >&2
        exit 2
        ;;
esac
cmake --workflow --preset "$preset" --fresh
# Where the packages put libraries on this machine, as the build found it.
arch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
case "$preset" in
    deb)
        sh tests/scripts/debcheck.sh build-deb fbd-divf-plugin \
            "usr/lib/$arch/fbd/plugins/libdivfplugin.so" usr/bin/fbd-inspect \
            fbd-divf-plugin libfbd-block1 libfbd-block-dev fbd-inspect fbd-editor
        ;;
    qt6-deb)
        sh tests/scripts/debcheck.sh build-qt6-deb fbd6-divf-plugin \
            "usr/lib/$arch/fbd6/plugins/libdivfplugin.so" usr/bin/fbd6-inspect \
            fbd6-divf-plugin libfbd-block6-1 libfbd-block6-dev fbd6-inspect fbd6-editor
        ;;
esac
