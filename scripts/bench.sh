#!/usr/bin/env bash
# The benchmarks: builds the filter with the benchmarks, stages its root, starts a private cupsd and
# prints one table of the codec's throughput, direct syncs beside base64 and cat, and lp-to-PPD times.
#
#   bash scripts/bench.sh [--sizes 1,16,64,256] [--rounds 5] [--books 1000,10000,100000] [--e2e-rounds 3]
#
# BENCH_BUILD (default build-bench) and BENCH_ROOT (default bench under the checkout's staged root,
# scripts/staged-root.sh) choose the build directory and the staged FILTER_ROOT. Needs about 1.5 GB
# free in /tmp for the largest payload.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

build=${BENCH_BUILD:-build-bench}
root=${BENCH_ROOT:-$(bash scripts/staged-root.sh)/bench}
cmake -S . -B "$build" -DFILTER_ROOT="$root" -DFILTER_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
log="$build/bench-build.log"
cmake --build "$build" -j "$(bash scripts/build-jobs.sh)" --target commandFilter benchmarks >"$log" 2>&1 || { cat "$log"; exit 1; }
cmake --build "$build" --target stage >>"$log" 2>&1 || { cat "$log"; exit 1; }

# The private scheduler runs the filter behind the CPU probe: a root-owned script in its filter
# directory that starts the probe, which runs the real filter with the queue name as argv[0].
base=$(mktemp -d /tmp/cfb-XXXXXX)
chmod 0755 "$base"
cleanup() {
  bash scripts/private-cupsd.sh stop "$base" >/dev/null 2>&1 || true
  rm -rf "$base"
}
trap cleanup EXIT
bash scripts/private-cupsd.sh start "$base" >/dev/null
mkdir -p "$base/bench/log"
chmod 0755 "$base/bench"
chmod 1777 "$base/bench/log"
install -m 0755 "$build/commandFilter" "$base/bench/commandFilter"
install -m 0755 "$build/bench/filter_cpu_probe" "$base/bench/filter_cpu_probe"
cat >"$base/bench/probe-filter" <<SCRIPT
#!/bin/sh
# The filter as the scheduler sees it: the real one under the CPU probe, argv[0] the queue name.
exec $base/bench/filter_cpu_probe $base/bench/log/probe.log $base/bench/commandFilter "\$PRINTER" "\$@"
SCRIPT
bash scripts/private-cupsd.sh install-filter "$base" "$base/bench/probe-filter" commandFilter

echo "machine: $(nproc) CPUs, $(LC_ALL=C lscpu | sed -n 's/^Model name: *//p' | head -1), kernel $(uname -r)"
echo "command: bash scripts/bench.sh $*"
echo
python3 bench/filter_bench.py --filter "$build/commandFilter" --root "$root" --ppd resources/fax.ppd \
  --codec-bench "$build/bench/codec_bench" --fresh-memory-probe "$build/bench/fresh_memory_probe" \
  --cupsd-base "$base" --probe-log "$base/bench/log/probe.log" --json "$build/bench/results.json" "$@"
