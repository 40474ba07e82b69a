#!/usr/bin/env bash
# Installs what is missing, checks that no library includes another's _p.h headers, builds and runs every
# test in two builds:
#   1. the whole project (libraries, programs, tests, fuzz targets, benchmarks) with clang under
#      AddressSanitizer and UBSan, LeakSanitizer on: all of CTest (each fuzz target for its bounded time, each
#      benchmark once, briefly), then the log-paths test 50 times over, whose race showed only now and then;
#   2. under ThreadSanitizer, only what its concurrency tests (label tsan) need, and those tests.
# The second build, and the log-paths repeats, run in the background beside the first build's tests and the
# second's, so that the cores are busy while tests wait for their timers.
# Both builds are -O1 with line tables only, as the sanitizers' authors advise: about half the build time of
# -O2 -g, and the reports still name file and line. Each stage's time is printed at the end.
# The tests leave pictures of the windows they show in build-asan/artefacts/; the run ends by listing them in
# its index.html and printing the index's path.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

times=()
stage() { # name, command...: runs the command, notes its time; the command's status
    local name=$1 start=$SECONDS rc
    shift
    echo "=== $name"
    "$@"
    rc=$?
    times+=("$(printf '%-44s %5d s%s' "$name" $((SECONDS - start)) "$([ $rc -eq 0 ] || echo "  (failed)")")")
    return $rc
}
report() {
    echo "=== Stage times ($jobs cores)"
    printf '%s\n' "${times[@]}"
}
trap report EXIT

stage "packages" bash "$root/tools/install-deps.sh" || exit 1
bash "$root/tools/check-private-includes.sh" || exit 1

status=0
export NORVI_ARTEFACTS="$root/build-asan/artefacts"
rm -rf "$NORVI_ARTEFACTS"
configure() { # dir, cmake options...
    local dir=$1
    shift
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" "$@" >/dev/null
}

# UBSan only prints unless told to stop; a report must fail the test.
asan_env=(ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$root/tools/lsan.supp:print_suppressions=0
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1)
stage "build (ASan, UBSan)" eval 'configure "$root/build-asan" -DNORVI_SANITIZE=address &&
    cmake --build "$root/build-asan" -j "$jobs"' || exit 1
# Much of the tests' time is spent waiting for timers and peers: the ThreadSanitizer build runs beside the
# AddressSanitizer tests, and the log-paths repeats beside the ThreadSanitizer tests, in the background, each
# with its output in a log of its own that is shown when it fails. The tests are made to pass beside such a load.
background() { # name, log, command...: starts the command; `finish name` waits for it
    local name=$1 log=$2
    shift 2
    mkdir -p "$(dirname "$log")"
    (
        start=$SECONDS
        ("$@") >"$log" 2>&1
        rc=$?
        echo $((SECONDS - start)) >"$log.seconds"
        exit $rc
    ) &
    bg_pid[$name]=$!
    bg_log[$name]=$log
}
finish() { # name: its status, its time beside the stages', its log's end when it failed
    local name=$1 rc
    wait "${bg_pid[$name]}"
    rc=$?
    times+=("$(printf '%-44s %5d s%s' "($name, in the background)" "$(cat "${bg_log[$name]}.seconds")" \
        "$([ $rc -eq 0 ] || echo "  (failed)")")")
    [ $rc -eq 0 ] || tail -n 80 "${bg_log[$name]}"
    return $rc
}
declare -A bg_pid bg_log

background "build (TSan)" "$root/build-tsan/build.log" eval 'configure "$root/build-tsan" -DNORVI_SANITIZE=thread \
    -DNORVI_FUZZ=OFF -DNORVI_BENCH=OFF && cmake --build "$root/build-tsan" -j "$jobs" --target check_tsan'
stage "tests (ASan, UBSan)" eval '(cd "$root/build-asan" && env "${asan_env[@]}" ctest -j "$jobs" --output-on-failure)' \
    || status=1
background "tst_logpaths x50" "$root/build-asan/logpaths.log" eval '(cd "$root/build-asan" &&
    env "${asan_env[@]}" ctest -R "^tst_logpaths\$" --repeat until-fail:50 --output-on-failure)'

stage "waiting for the TSan build" finish "build (TSan)" || exit 1
stage "tests (TSan)" eval '(cd "$root/build-tsan" &&
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/tools/tsan.supp" \
    ctest -j "$jobs" -L tsan --output-on-failure)' || status=1
stage "waiting for tst_logpaths x50" finish "tst_logpaths x50" || status=1

bash "$root/tools/artefacts-index.sh" "$NORVI_ARTEFACTS" || status=1
exit $status
