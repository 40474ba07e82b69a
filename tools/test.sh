#!/usr/bin/env bash
# Installs what is missing, checks that no library includes another's _p.h headers, builds everything and
# runs every test:
#   1. the whole project with clang (libraries, tests, fuzz targets, benchmarks), all of CTest;
#   2. the concurrency tests again under ThreadSanitizer;
#   3. the whole suite again under AddressSanitizer and UBSan with LeakSanitizer on (fuzz targets aside: they
#      carry their own sanitizers), and the log-paths test 50 times over, whose race showed only now and then.
# The tests leave pictures of the windows they show in build/artefacts/; the run ends by listing them in its
# index.html and printing the index's path.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

bash "$root/tools/install-deps.sh" || exit 1

bash "$root/tools/check-private-includes.sh" || exit 1

status=0
export NORVI_ARTEFACTS="$root/build/artefacts"
rm -rf "$NORVI_ARTEFACTS"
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

# UBSan only prints unless told to stop; a report must fail the test.
asan_env=(ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$root/tools/lsan.supp:print_suppressions=0
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1)
# -O1 with line tables only, as the sanitizer's authors advise: it builds in about half the time of -O2 -g, and
# the reports still name file and line.
build "$root/build-asan" -DNORVI_SANITIZE=address -DNORVI_FUZZ=OFF -DNORVI_BENCH=OFF \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" \
    && cmake --build "$root/build-asan" -j "$jobs" || exit 1
(cd "$root/build-asan" && env "${asan_env[@]}" ctest -j "$jobs" -LE fuzz --output-on-failure) || status=1
(cd "$root/build-asan" && env "${asan_env[@]}" ctest -R '^tst_logpaths$' --repeat until-fail:50 --output-on-failure) \
    || status=1

bash "$root/tools/artefacts-index.sh" "$NORVI_ARTEFACTS" || status=1
exit $status
