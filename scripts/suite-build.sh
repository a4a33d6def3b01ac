#!/usr/bin/env bash
# Configures, builds and stages one of the test suite's two builds, the same way for every script
# that runs the suite (scripts/test.sh, scripts/stress.sh):
#   suite-build.sh normal   build/: the default compiler, every warning an error, the staged root
#                           STAGED/test (scripts/staged-root.sh)
#   suite-build.sh asan     build-asan/: clang with AddressSanitizer, UndefinedBehaviorSanitizer and
#                           the fuzz targets (every room built with the fuzzers' coverage as well),
#                           the staged root STAGED/asan
# FILTER_JOBS sets how many compilers run at once (scripts/build-jobs.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-}
staged=$(bash scripts/staged-root.sh)
case "$kind" in
  normal) build=build root=$staged/test options=() ;;
  asan)
    build=build-asan root=$staged/asan options=(-DFILTER_SANITIZE=ON -DFILTER_FUZZ=ON)
    export CC=clang CXX=clang++
    ;;
  *)
    echo "suite-build: usage: suite-build.sh normal|asan" >&2
    exit 2
    ;;
esac
cmake -S . -B "$build" -DFILTER_ROOT="$root" -DFILTER_WERROR=ON -DBUILD_TESTING=ON "${options[@]}" >/dev/null
cmake --build "$build" -j "$(bash scripts/build-jobs.sh)"
cmake --build "$build" --target stage >/dev/null
