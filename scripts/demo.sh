#!/usr/bin/env bash
# The main job: builds the filter and runs it on a sample command file.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DFILTER_ROOT=/tmp/commandFilter-root/demo >/dev/null
cmake --build build -j "$(nproc)" --target commandFilter stage
echo "== commandFilter fax 1 user title 1 '' resources/samples/version.command"
./build/commandFilter fax 1 user title 1 '' resources/samples/version.command
