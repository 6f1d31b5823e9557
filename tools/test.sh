#!/bin/sh
# Builds everything and runs the whole test suite.
#   tools/test.sh              release build in build/
#   tools/test.sh --sanitize   AddressSanitizer + UndefinedBehaviorSanitizer in build-sanitize/
set -eu
cd "$(dirname "$0")/.."
tools/deps.sh

case "${1:-}" in
    "")
        dir=build
        set --
        ;;
    --sanitize)
        dir=build-sanitize
        set -- -DCMAKE_BUILD_TYPE=Debug -DDIVF_SANITIZE=ON
        export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1:fast_unwind_on_malloc=0"
        export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
        export LSAN_OPTIONS="suppressions=$(pwd)/tests/lsan.supp:print_suppressions=0"
        ;;
    *)
        echo "usage: tools/test.sh [--sanitize]" >&2
        exit 2
        ;;
esac

cmake -S . -B "$dir" -G Ninja "$@"
cmake --build "$dir"
ctest --test-dir "$dir" --output-on-failure
