#!/usr/bin/env bash
# `make run`: until the game itself runs, render the engine's demo scene
# headless and write one screenshot to var/shots/.
set -euo pipefail
build="${1:-build}"
cd "$(dirname "$0")/.."
mkdir -p var/shots
"$build/tools/demo/anvilcrest-engine-demo" var/shots/engine-demo.png
