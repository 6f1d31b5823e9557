#!/bin/sh
# SPDX-License-Identifier: BSD-3-Clause
# Fails, naming the files, when a C++ file of the tree is not formatted as
# .clang-format says. Works in an exported tree without .git and in one
# owned by another user; build folders inside the tree are never read.
set -eu
clang_format=$1
cd "$2"
unformatted=""
for file in $(find . \( -path './build*' -o -path './stage' -o -path './.git' \) -prune -o \
    \( -name '*.cpp' -o -name '*.h' \) -type f -print | sort); do
    "$clang_format" --dry-run -Werror "$file" >/dev/null 2>&1 || unformatted="$unformatted $file"
done
if [ -n "$unformatted" ]; then
    echo "not formatted (run $clang_format -i on them):$unformatted"
    exit 1
fi
echo "all files formatted"
