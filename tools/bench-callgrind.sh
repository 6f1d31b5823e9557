#!/bin/sh
# SPDX-License-Identifier: BSD-3-Clause
# The benchmark's ratios as instruction counts under valgrind's callgrind,
# which do not depend on the machine's load: each case runs a fixed number
# of steps with collection on only around them.
# Usage: tools/bench-callgrind.sh [BUILD_DIR] [FILTER]   (needs valgrind)
set -eu
build=${1:-build}
filter=${2:-}
bench=$build/bench/bench_divf
[ -x "$bench" ] || { echo "no $bench; build the project first" >&2; exit 2; }
command -v valgrind >/dev/null || { echo "valgrind is not installed (Debian: valgrind)" >&2; exit 2; }

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$out/cg" \
    "$bench" --callgrind ${filter:+"--benchmark_filter=$filter"} >/dev/null 2>"$out/log" \
    || { cat "$out/log" >&2; exit 1; }

# One dump per case: "desc: Trigger: Client Request: NAME" and "summary: IR".
for dump in "$out"/cg.*; do
    awk '/^desc: Trigger: Client Request: / { name = $5 } /^(summary|totals): / { ir = $2 }
         END { if (name != "") print "count", name, ir }' "$dump"
done >"$out/counts"

"$bench" --list-ratios | cat - "$out/counts" | awk '
    $1 == "case"  { steps[$2] = $3; units[$2] = $4 }
    $1 == "count" { ir[$2] = $3 }
    $1 == "ratio" { n++; measured[n] = $2; floor[n] = $3 }
    END {
        printf "Ratios to the floors (instructions per unit, callgrind)\n"
        for (i = 1; i <= n; i++) {
            m = measured[i]; f = floor[i]
            if (!(m in ir) || !(f in ir)) continue
            a = ir[m] / steps[m] / units[m]; b = ir[f] / steps[f] / units[f]
            printf "  %-22s %12.0f / %-24s %12.0f = %6.3f\n", m, a, f, b, a / b
        }
    }'
