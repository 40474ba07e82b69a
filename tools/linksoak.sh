#!/usr/bin/env bash
# The link soak (NorviService/tests/tst_linksoak) for longer runs by hand: in each run of the test the link
# between the two services is faulted, and A and B killed, for SECONDS, and the test runs again and again,
# each run with a seed of its own, until MINUTES have passed (one run at least); the first run that finds a
# registration lost or stored twice ends the soak, its output kept.
#   tools/linksoak.sh SECONDS MINUTES [BUILD_DIR] [TEST_FUNCTION ...]
#   tools/linksoak.sh 600 60                          # both rows, 10 minutes of faults a run, for an hour
#   tools/linksoak.sh 300 30 build "acknowledgedReachA:database up"
#   taskset -c 2,3 tools/linksoak.sh 180 10           # as on a small machine
# BUILD_DIR (default build) holds a configured build; the test and the programs it runs are built first. The
# sanitizers' options are those of CI; NORVI_LINKSOAK_SEED, when set, repeats one run's schedule. Each run's
# output goes to BUILD_DIR/linksoak/run-N.log; its seed and summary (faults, acknowledged, lost, doubled) are
# printed as it ends.
set -uo pipefail
if [ $# -lt 2 ] || ! [[ $1 =~ ^[1-9][0-9]*$ && $2 =~ ^[1-9][0-9]*$ ]]; then
    sed -n '2,13p' "$0" | cut -c3-
    exit 2
fi
seconds=$1
minutes=$2
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${3:-$root/build}" && pwd) || exit 2
shift $(($# < 3 ? $# : 3))

cmake --build "$build" -j2 --target tst_linksoak NorviService vexa-sim || exit 1
logs=$build/linksoak
mkdir -p "$logs"
# Each row: the faults, a few seconds past them for the fault under way, and the catch-up of two minutes.
export NORVI_LINKSOAK_SECONDS=$seconds QTEST_FUNCTION_TIMEOUT=$(((seconds + 400) * 2000))
export TZ=UTC QT_QPA_PLATFORM=offscreen QT_QPA_PLATFORMTHEME= QT_FATAL_WARNINGS=0
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=suppressions=$root/tools/lsan.supp:print_suppressions=0
end=$((SECONDS + minutes * 60))
run=0
while [ $run -eq 0 ] || [ $SECONDS -lt $end ]; do
    run=$((run + 1))
    log=$logs/run-$run.log
    (cd "$build" && ./bin/tst_linksoak "$@") >"$log" 2>&1
    rc=$?
    echo "run $run ($seconds s of faults a row): $([ $rc -eq 0 ] && echo passed || echo FAILED)"
    grep -E '^QINFO.* s of faults \(' "$log" | sed 's/^QINFO *: tst_LinkSoak::/  /'
    if [ $rc -ne 0 ]; then
        grep -E '^(FAIL!|   Loc)' "$log" | sed 's/^/  /'
        echo "output: $log"
        exit 1
    fi
done
echo "$run runs passed"
