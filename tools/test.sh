#!/bin/sh
# Installs what the build needs, then builds and runs the whole test suite
# through a workflow preset of CMakePresets.json.
#   tools/test.sh                 Qt 5, release build in build/
#   tools/test.sh sanitize        Qt 5, AddressSanitizer + UBSan in build-sanitize/
#   tools/test.sh qt6             Qt 6, release build in build-qt6/
#   tools/test.sh qt6-sanitize    Qt 6, sanitizers in build-qt6-sanitize/
set -eu
cd "$(dirname "$0")/.."
preset=${1:-release}
case "$preset" in
    release | sanitize) tools/deps.sh ;;
    qt6 | qt6-sanitize) tools/deps.sh qt6 ;;
    *)
        echo "usage: tools/test.sh [release | sanitize | qt6 | qt6-sanitize]" >&2
        exit 2
        ;;
esac
exec cmake --workflow --preset "$preset"
