#!/bin/sh
# SPDX-License-Identifier: BSD-3-Clause
# fbd-inspect list over 1, 8 and 64 copies of the division block, on every
# core the tool may use (a child a core, at most 64 at once) and on one
# (taskset -c 0): the time per run, the mean of five.
# Usage: tools/bench-inspect.sh [BUILD_DIR]   (taskset: util-linux)
set -eu
build=${1:-build}
tree=$(basename "$(dirname "$(dirname "$(ls "$build"/fbd*/plugins/libdivfplugin.so)")")")
inspect=$build/$tree/bin/fbd-inspect
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ln -s "$(cd "$build/$tree/lib" && pwd)" "$work/lib"
run() {
    start=$(date +%s%N)
    for _ in 1 2 3 4 5; do "$@" >/dev/null 2>&1; done
    echo $(( ($(date +%s%N) - start) / 5000000 ))
}
printf '%-10s %10s %10s\n' libraries "all cores" "one core"
for n in 1 8 64; do
    rm -rf "$work/plugins" && mkdir "$work/plugins"
    i=0
    while [ $i -lt $n ]; do i=$((i + 1)); cp "$build/$tree/plugins/libdivfplugin.so" "$work/plugins/libdivf$i.so"; done
    printf '%-10s %7s ms %7s ms\n' $n "$(run "$inspect" --plugins "$work/plugins" list)" \
        "$(run taskset -c 0 "$inspect" --plugins "$work/plugins" list)"
done
