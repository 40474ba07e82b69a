#!/usr/bin/env bash
# Runs the service on this machine against two simulated terminals and a SQLite database:
#   bash tools/run.sh
# Installs what is missing, builds NorviService and vexa-sim, puts copies of them and their libraries in run/
# (with run/NorviService.ini from NorviService/default.ini when there is none yet; the database is
# run/norvi.db3, the logs run/log/ and run/regs/), starts two simulated terminals on 127.0.0.1:1001 and :1002
# that report a fresh registration every few seconds, and runs the service in the foreground, logging to the
# console. Ctrl-C stops everything.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
run=$root/run
bin=$root/build/bin
live_seconds=3

bash "$root/tools/install-deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$root/build" -j "$(nproc)" --target NorviService vexa-sim

# The programs find their libraries beside them, as on a site machine.
mkdir -p "$run"
cp -f "$bin/NorviService" "$bin/vexa-sim" "$bin"/lib*.so* "$root/NorviService/restart.sh" "$run/"
[ -e "$run/NorviService.ini" ] || cp "$root/NorviService/default.ini" "$run/NorviService.ini"
cd "$run"

# Ports below 1024 need root unless the system lets every user bind them.
as_root=()
if [ "$(id -u)" -ne 0 ] && [ "$(sysctl -n net.ipv4.ip_unprivileged_port_start 2>/dev/null || echo 1024)" -gt 1001 ]; then
    as_root=(sudo)
fi

sims=()
stop_sims() {
    for pid in "${sims[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    wait || true
}
trap stop_sims EXIT
for id in 1 2; do
    "${as_root[@]}" ./vexa-sim --port "100$id" --live-every "$live_seconds" --term-id "$id" &
    sims+=($!)
done
# In the foreground: Ctrl-C reaches the service, which stores what the terminals delivered and ends its log.
./NorviService
