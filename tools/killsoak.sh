#!/usr/bin/env bash
# The kill soak (NorviService/tests/tst_killsoak) for longer runs by hand: the service is killed KILLS times
# at random instants in each run of the test, and the test runs again and again until MINUTES have passed
# (one run at least); the first run that finds a registration lost or stored twice ends the soak, its
# output kept.
#   tools/killsoak.sh KILLS MINUTES [BUILD_DIR] [TEST_FUNCTION ...]
#   tools/killsoak.sh 300 60                          # both tests, 300 kills a run, for an hour
#   tools/killsoak.sh 1000 30 build liveBlocksSurviveKills
#   taskset -c 2,3 tools/killsoak.sh 100 10           # as on a small machine
# BUILD_DIR (default build) holds a configured build; the test and the programs it runs are built first. The
# sanitizers' options are those of CI. Each run's output goes to BUILD_DIR/killsoak/run-N.log; its summary
# lines (acknowledged, lost, doubled) are printed as it ends.
set -uo pipefail
if [ $# -lt 2 ] || ! [[ $1 =~ ^[1-9][0-9]*$ && $2 =~ ^[1-9][0-9]*$ ]]; then
    sed -n '2,12p' "$0" | cut -c3-
    exit 2
fi
kills=$1
minutes=$2
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${3:-$root/build}" && pwd) || exit 2
shift $(($# < 3 ? $# : 3))

cmake --build "$build" -j2 --target tst_killsoak NorviService vexa-sim || exit 1
logs=$build/killsoak
mkdir -p "$logs"
export NORVI_KILLSOAK_KILLS=$kills QTEST_FUNCTION_TIMEOUT=$((kills * 20000 + 600000))
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=suppressions=$root/tools/lsan.supp:print_suppressions=0
end=$((SECONDS + minutes * 60))
run=0
while [ $run -eq 0 ] || [ $SECONDS -lt $end ]; do
    run=$((run + 1))
    log=$logs/run-$run.log
    (cd "$build" && ./bin/tst_killsoak "$@") >"$log" 2>&1
    rc=$?
    echo "run $run ($kills kills a test): $([ $rc -eq 0 ] && echo passed || echo FAILED)"
    grep -E '^QINFO.* kills: ' "$log" | sed 's/^QINFO *: tst_KillSoak::/  /'
    if [ $rc -ne 0 ]; then
        echo "output: $log"
        exit 1
    fi
done
echo "$run runs passed"
