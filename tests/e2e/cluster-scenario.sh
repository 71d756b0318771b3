#!/usr/bin/env bash
# A scenario of the end-to-end tests played by the headless host through `make cluster`'s balancer
# (nginx in front of three server instances on a throw-away PostgreSQL): it must pass as it does
# against one server, and its requests must have reached more than one instance.
#   tests/e2e/cluster-scenario.sh BUILD_DIR SCENARIO SHOTS_DIR
set -euo pipefail
build="$1" scenario="$2" shots="$3"
root="$(cd "$(dirname "$0")/../.." && pwd)"
if [ "${ANVIL_CLUSTER_DIR:-}" = "" ]; then
    rm -rf "$shots"
    SERVER_ARGS=--log-requests exec "$root/tools/cluster.sh" "$build" -- "$0" "$@"
fi
# Inside the cluster's run: ANVIL_SERVER is the balancer.
timeout 120 "$build/anvilcrest-host" --headless --server "$ANVIL_SERVER" --profile "$ANVIL_CLUSTER_DIR/profile" \
    --client-target 0 --language en --google-play-id e2e-player --shots "$shots" --script "$scenario"
served=0
for log in "$ANVIL_CLUSTER_DIR"/server*.log; do
    grep -q '\.php ok' "$log" && served=$((served + 1))
done
echo "instances that answered the game: $served"
[ "$served" -ge 2 ]
