#!/bin/sh
# SPDX-License-Identifier: BSD-3-Clause
# A configure with a Qt major that does not exist, or whose Qt is not
# installed, stops with one message naming the packages to install.
set -eu
source=$1
work=$2
rm -rf "$work"
mkdir -p "$work"

expect() {
    name=$1
    shift
    if cmake -S "$source" -B "$work/$name" -G Ninja "$@" >"$work/$name.log" 2>&1; then
        echo "$name: configure succeeded"
        exit 1
    fi
    errors=$(grep -c "CMake Error" "$work/$name.log" || true)
    grep -q "qtbase5-dev\|qt6-base-dev" "$work/$name.log" || { cat "$work/$name.log"; exit 1; }
    [ "$errors" -eq 1 ] || { cat "$work/$name.log"; echo "$name: $errors errors, not one"; exit 1; }
}

expect unknown-major -DFBD_QT_MAJOR=7
# Hides every installed package from find_package: Qt is "not installed".
expect qt-missing -DCMAKE_FIND_ROOT_PATH=/nonexistent -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=ONLY
echo "configure checks passed"
