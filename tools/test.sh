#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test:
#   1. the whole project with clang (libraries, tests, fuzz targets, benchmarks), all of CTest;
#   2. the concurrency tests again under ThreadSanitizer.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

bash "$root/tools/install-deps.sh" || exit 1

status=0
build() { # dir, cmake options...
    local dir=$1; shift
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER=clang++ "$@" >/dev/null || return 1
}

build "$root/build" && cmake --build "$root/build" -j "$jobs" || exit 1
(cd "$root/build" && ctest -j "$jobs" --output-on-failure) || status=1

build "$root/build-tsan" -DNORVI_SANITIZE=thread -DNORVI_FUZZ=OFF -DNORVI_BENCH=OFF \
    && cmake --build "$root/build-tsan" -j "$jobs" --target check_tsan || exit 1
(cd "$root/build-tsan" && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/tools/tsan.supp" \
    ctest -j "$jobs" -L tsan --output-on-failure) || status=1

exit $status
