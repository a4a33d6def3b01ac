#!/usr/bin/env bash
# The test command: installs what is missing, checks the format of the C++ files, builds with every
# warning an error and runs every test, runs the tests again in a clang build under AddressSanitizer
# and UndefinedBehaviorSanitizer, runs clang-tidy over the sources, then gives each fuzz target of
# the clang build a short smoke run. The clang build and clang-tidy run beside the first tests.
#
# The passes are announced in that order, each with a line "== PASS (at N s)". The first one that
# fails ends the run with a non-zero status and a last line that names it and the passes that did
# not run.
# FILTER_JOBS sets how many compile and test jobs run at once (scripts/build-jobs.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

passes=("install-deps" "format" "build and test" "ASan+UBSan build and test" "clang-tidy" "fuzzing smoke run")
current=""
# begin_pass NAME: announces the pass NAME, one of passes, as the one now running, with the time
# since the run started.
begin_pass() {
  current=$1
  echo "== $current (at ${SECONDS} s)"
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

# While the first build's tests run (their longest part is one end-to-end test after another), the
# sanitizer build is made and clang-tidy reads the sources with the first build's compile commands,
# each into a log of its own that its pass shows once the tests before it are done. Both run in
# process groups of their own, stopped on any way out.
logs=$(mktemp -d)
setsid bash scripts/suite-build.sh asan >"$logs/asan-build.log" 2>&1 &
asan_build_pid=$!
setsid bash scripts/tidy.sh build >"$logs/tidy.log" 2>&1 &
tidy_pid=$!
trap 'status=$?; kill -- "-$asan_build_pid" "-$tidy_pid" 2>/dev/null || true; rm -rf "$logs"; (exit $status); report_failure' EXIT
echo "(the sanitizer build and clang-tidy run beside these tests; their output follows in their passes)"
run_tests build

begin_pass "ASan+UBSan build and test"
build_status=0
wait "$asan_build_pid" || build_status=$?
if [ "$build_status" -ne 0 ]; then
  cat "$logs/asan-build.log"
  exit "$build_status"
fi
echo "built build-asan: clang with AddressSanitizer, UndefinedBehaviorSanitizer and the fuzz targets"
# The demonstration builds a tree of its own without the sanitizers, and the tests that wait out the
# filter's lock deadline add no memory-safety coverage: both ran in the pass above.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run_tests build-asan -LE 'demo|locktimeout'

begin_pass "clang-tidy"
tidy_status=0
wait "$tidy_pid" || tidy_status=$?
cat "$logs/tidy.log"
[ "$tidy_status" -eq 0 ] || exit "$tidy_status"

begin_pass "fuzzing smoke run"
echo "(30 s per target, in parallel)"
FUZZ_BUILD=build-asan bash scripts/fuzz.sh 30
current=""
echo "test.sh: all ${#passes[@]} passes succeeded in ${SECONDS} s"
