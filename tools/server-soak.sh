#!/usr/bin/env bash
# Runs the server's test suites (SQLite, PostgreSQL and the cluster tests) RUNS times on two CPU cores
# shared with as many busy loops, the way a loaded CI machine runs them, and prints one line per run.
# A test that depends on timing fails here long before it fails in CI.
#
#   tools/server-soak.sh [BUILD] [RUNS] [CORES]     defaults: build 20 "0,1"
#
# The busy loops end with the script; each run's whole output is kept in BUILD/soak/run-N.log.
set -uo pipefail
build="${1:-build}"
runs="${2:-20}"
cores="${3:-0,1}"
cd "$(dirname "$0")/.."
mkdir -p "$build/soak"

load=()
for _ in 1 2; do
    taskset -c "$cores" timeout 6h sh -c 'while :; do :; done' &
    load+=($!)
done
trap 'kill "${load[@]}" 2>/dev/null' EXIT

failed=0
for run in $(seq 1 "$runs"); do
    log="$build/soak/run-$run.log"
    started=$(date +%s)
    if taskset -c "$cores" python3 tools/quiet.py ctest "$build" -- --output-on-failure -j 2 --timeout 600 \
        -R '^server' >"$log" 2>&1; then
        outcome=ok
    else
        outcome="FAILED (see $log)"
        failed=$((failed + 1))
    fi
    echo "run $run: $outcome, $(($(date +%s) - started)) s, $(grep -m1 " tests in " "$log")"
done
echo "$runs runs on cores $cores with two busy loops: $failed failed"
[ "$failed" -eq 0 ]
