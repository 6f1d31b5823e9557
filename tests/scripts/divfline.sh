# SPDX-License-Identifier: BSD-3-Clause
# Sourced by the script checks: the line `fbd-inspect list` prints for the
# division block, the same the QtTest suites expect (tests/support/divfline.h).
# The tools follow the system's language; the checks expect the source texts.
export LC_ALL=C.UTF-8
divf_line() {
    printf 'divf\t除(A)\ticon ok\tlibdivfplugin.so'
}
