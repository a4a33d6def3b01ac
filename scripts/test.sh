#!/usr/bin/env bash
# The test command: installs what is missing, checks the format of the C++ files, builds with every
# warning an error and runs every test, runs the tests again in a clang build under AddressSanitizer
# and UndefinedBehaviorSanitizer while clang-tidy reads the sources beside it, then gives each fuzz
# target of that clang build a short smoke run.
#
# The passes are announced in that order, each with a line "== PASS" (clang-tidy's result is shown
# after the sanitizer pass it ran beside). The first one that fails ends the run with a non-zero
# status and a last line that names it and the passes that did not run.
# FILTER_JOBS sets how many compile and test jobs run at once (scripts/build-jobs.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

passes=("install-deps" "format" "build and test" "ASan+UBSan build and test" "clang-tidy" "fuzzing smoke run")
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
# run_tests BUILD_DIR [ctest options...]: the build's tests, as many at once as jobs says.
run_tests() {
  local build=$1
  shift
  (cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 600 "$@")
}

begin_pass "build and test"
bash scripts/suite-build.sh normal
run_tests build

# clang-tidy reads the sources with the first build's compile commands; it runs beside the
# sanitizer build and its tests, into a log that is shown, with its verdict, once both are done.
tidy_log=$(mktemp)
setsid bash scripts/tidy.sh build >"$tidy_log" 2>&1 &
tidy_pid=$!
# On any way out: clang-tidy's process group stopped if it still runs, its log removed, the failure
# reported.
trap 'status=$?; kill -- "-$tidy_pid" 2>/dev/null || true; rm -f "$tidy_log"; (exit $status); report_failure' EXIT

begin_pass "ASan+UBSan build and test"
echo "(clang-tidy runs beside this pass; its result follows it)"
# One clang build serves the sanitizer tests and the fuzz targets (scripts/suite-build.sh). The
# demonstration builds a tree of its own without the sanitizers, and the tests that wait out the
# filter's lock deadline add no memory-safety coverage: both ran in the pass above.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
bash scripts/suite-build.sh asan
run_tests build-asan -LE 'demo|locktimeout'

begin_pass "clang-tidy"
tidy_status=0
wait "$tidy_pid" || tidy_status=$?
cat "$tidy_log"
[ "$tidy_status" -eq 0 ] || exit "$tidy_status"

begin_pass "fuzzing smoke run"
echo "(30 s per target, in parallel)"
FUZZ_BUILD=build-asan bash scripts/fuzz.sh 30
current=""
echo "test.sh: all ${#passes[@]} passes succeeded"
