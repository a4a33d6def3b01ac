#!/usr/bin/env bash
# The test command: installs what is missing, checks the format of the C++ files, builds with every
# warning an error, runs every test, runs clang-tidy over the sources, runs the tests again under
# AddressSanitizer and UndefinedBehaviorSanitizer, then gives each fuzz target a short smoke run.
#
# The passes run in that order and each starts with a line "== PASS". The first one that fails ends
# the run with a non-zero status and a last line that names it and the passes that did not run.
# FILTER_JOBS sets how many compile and test jobs run at once (scripts/build-jobs.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

passes=("install-deps" "format" "build and test" "clang-tidy" "ASan+UBSan build and test" "fuzzing smoke run")
current=""
# begin_pass NAME: announces the pass NAME, one of passes, as the one now running.
begin_pass() {
  current=$1
  echo "== $current"
}
# On a failure: which pass failed, and which passes after it did not run.
report_failure() {
  local status=$? name after=0 skipped=""
  [ "$status" -ne 0 ] && [ -n "$current" ] || return 0
  for name in "${passes[@]}"; do
    [ "$after" -eq 1 ] && skipped+="${skipped:+, }\"$name\""
    [ "$name" = "$current" ] && after=1
  done
  echo "test.sh: FAILED in the pass \"$current\" (exit status $status)${skipped:+; not run: $skipped}" >&2
  return "$status"
}
trap report_failure EXIT

begin_pass "install-deps"
bash scripts/install-deps.sh

begin_pass "format"
bash scripts/format.sh --check

jobs=$(bash scripts/build-jobs.sh)
# run_suite BUILD_DIR FILTER_ROOT [cmake options...]: configures, builds, stages and runs ctest
# (with the arguments in ctest_arguments).
ctest_arguments=()
run_suite() {
  local build=$1 root=$2
  shift 2
  cmake -S . -B "$build" -DFILTER_ROOT="$root" -DFILTER_WERROR=ON -DBUILD_TESTING=ON "$@" >/dev/null
  cmake --build "$build" -j "$jobs"
  cmake --build "$build" --target stage >/dev/null
  (cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 600 "${ctest_arguments[@]}")
}

# The staged roots of this checkout (one per checkout and user, the same on every run).
staged=$(bash scripts/staged-root.sh)

begin_pass "build and test"
run_suite build "$staged/test"

begin_pass "clang-tidy"
bash scripts/tidy.sh build

begin_pass "ASan+UBSan build and test"
# The demonstration builds and runs a build of its own, without the sanitizers: it ran above.
ctest_arguments=(-LE demo)
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite build-asan "$staged/asan" -DFILTER_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug

begin_pass "fuzzing smoke run"
echo "(30 s per target, in parallel)"
bash scripts/fuzz.sh 30
current=""
echo "test.sh: all ${#passes[@]} passes succeeded"
