#!/usr/bin/env bash
# Rank questions at a million players (build/bench/server/rank_bench) on an SQLite file and on a throw-away
# PostgreSQL (tools/pg-cluster.sh), one after the other. Not run by ctest.
#   bench/server/rank-bench.sh [BUILD_DIR] [PLAYERS]
set -euo pipefail
build="$(realpath "${1:-build}")"
players="${2:-1000000}"
root="$(cd "$(dirname "$0")/../.." && pwd)"
bench="$build/bench/server/rank_bench"
[ -x "$bench" ] || { echo "no $bench (build with -DANVIL_BENCH=ON)" >&2; exit 1; }
work="$(mktemp -d /tmp/anvil-rank-bench-XXXXXX)"
chmod 755 "$work"
trap '"$root/tools/pg-cluster.sh" stop "$work/pg" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
echo "$(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
"$bench" "$work/ranks.sqlite" "$players"
echo
uri="$("$root/tools/pg-cluster.sh" start "$work/pg" $$)"
"$bench" "$uri" "$players"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
