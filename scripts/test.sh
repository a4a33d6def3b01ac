#!/usr/bin/env bash
# The test command: installs what is missing, checks the format of the C++ files, builds with every
# warning an error, runs every test, runs clang-tidy over the sources, runs the tests again under
# AddressSanitizer and UndefinedBehaviorSanitizer, then gives each fuzz target a short smoke run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

echo "== format (clang-format, .clang-format)"
bash scripts/format.sh --check

jobs=$(nproc)
run_suite() {  # run_suite BUILD_DIR FILTER_ROOT [cmake options...]
  local build=$1 root=$2
  shift 2
  cmake -S . -B "$build" -DFILTER_ROOT="$root" -DFILTER_WERROR=ON -DBUILD_TESTING=ON "$@" >/dev/null
  cmake --build "$build" -j "$jobs"
  cmake --build "$build" --target stage >/dev/null
  (cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 600)
}

# One staged root per user, so users on one machine do not share one.
staged="/tmp/commandFilter-$(id -u)"
run_suite build "$staged/test"
echo "== clang-tidy (.clang-tidy) over src/ and tools/"
bash scripts/tidy.sh build
echo "== the same under ASan+UBSan"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite build-asan "$staged/asan" -DFILTER_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
echo "== fuzzing smoke run (30 s per target, in parallel)" && bash scripts/fuzz.sh 30
