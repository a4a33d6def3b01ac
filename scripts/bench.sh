#!/usr/bin/env bash
# The benchmarks: builds the filter, faxbook and the benchmark helpers, stages the root, starts a
# private cupsd and prints one table of every figure beside its target (bench/filter_bench.py).
#
#   bash scripts/bench.sh            the full run: 15 interleaved samples per figure; takes long
#                                    (about 30 minutes on a shared 15-CPU machine) and 1.3 GB of /tmp
#   bash scripts/bench.sh --quick    a small subset for development (about four minutes, 300 MB)
#
# Further options go to bench/filter_bench.py (--parts codec,direct,stale,e2e,books,prepare,
# --rounds N, --sizes, --lines, --stale, --stale-rounds, --contacts, --prepare-contacts,
# --prepare-vobject, --line-sizes; see its --help).
# BENCH_BUILD (default build-bench) and BENCH_ROOT (default bench under the checkout's staged root,
# scripts/staged-root.sh) choose the build directory and the staged FILTER_ROOT, BENCH_JOBS (default:
# scripts/build-jobs.sh) the build's parallel jobs.
# Run it as root, as CI does, so the scheduler runs the filter as user lp like a real one; the raw
# samples land in BUILD/bench/results.json.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

build=${BENCH_BUILD:-build-bench}
root=${BENCH_ROOT:-$(bash scripts/staged-root.sh)/bench}
cmake -S . -B "$build" -DFILTER_ROOT="$root" -DFILTER_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
log="$build/bench-build.log"
cmake --build "$build" -j "${BENCH_JOBS:-$(bash scripts/build-jobs.sh)}" --target benchmarks >"$log" 2>&1 || { cat "$log"; exit 1; }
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

echo "machine: $(nproc) CPUs, $(LC_ALL=C lscpu | sed -n 's/^Model name: *//p' | head -1), kernel $(uname -r)," \
  "cups-daemon $(dpkg-query -W -f='${Version}' cups-daemon 2>/dev/null || echo '?')"
echo "build: $(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$build/CMakeCache.txt"), $(sed -n 's/^CMAKE_CXX_COMPILER:FILEPATH=//p' "$build/CMakeCache.txt" | xargs -r basename) $(c++ -dumpfullversion 2>/dev/null)"
echo "command: bash scripts/bench.sh $*"
echo
python3 bench/filter_bench.py --filter "$build/commandFilter" --root "$root" --ppd resources/fax.ppd \
  --faxbook "$build/faxbook" --contacts-generator tools/gen_sample_contacts.py \
  --sample-contacts resources/sample-contacts.plist \
  --codec-bench "$build/bench/codec_bench" --fresh-memory-probe "$build/bench/fresh_memory_probe" \
  --cupsd-base "$base" --probe-log "$base/bench/log/probe.log" --json "$build/bench/results.json" "$@"
