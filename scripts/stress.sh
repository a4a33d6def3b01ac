#!/usr/bin/env bash
# Runs every end-to-end test ROUNDS times under load: 2 x nproc busy loops run beside the tests
# for the whole run, and each round runs the end-to-end tests of the normal and the sanitizer build
# at once (their staged roots differ), each build's tests as the test script runs them there.
#
#   scripts/stress.sh [ROUNDS]    (default 20)
#
# The builds are made or brought up to date first (scripts/suite-build.sh). Each round prints a line
# with its failures; the logs of every round are kept in build-stress/, and the run ends with a line
# "stress: N passed, N failed" counting test runs, exiting non-zero when any failed. Pin it to some
# processors with taskset to leave others free: the loops follow nproc.
# STRESS_BUILDS (default "normal asan") chooses the builds.
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=${1:-20}
if ! [[ "$rounds" =~ ^[1-9][0-9]*$ ]]; then
  echo "stress: ROUNDS must be a whole number above 0, not \"$rounds\"" >&2
  exit 2
fi
read -r -a kinds <<<"${STRESS_BUILDS:-normal asan}"
jobs=$(bash scripts/build-jobs.sh)
logs=build-stress
mkdir -p "$logs"

# build_dir KIND and labels_left_out KIND: the build directory of a suite build and the labels its
# pass of the test script leaves out (the sanitizer pass skips the lock-deadline tests).
build_dir() { if [ "$1" = asan ]; then echo build-asan; else echo build; fi; }
labels_left_out() { if [ "$1" = asan ]; then echo locktimeout; else echo '^$'; fi; }

for kind in "${kinds[@]}"; do
  echo "stress: building $kind ($(build_dir "$kind"), log in $logs/build-$kind.log)"
  if ! bash scripts/suite-build.sh "$kind" >"$logs/build-$kind.log" 2>&1; then
    tail -n 20 "$logs/build-$kind.log" >&2
    echo "stress: the $kind build failed; see $logs/build-$kind.log" >&2
    exit 1
  fi
done

# The load: 2 x nproc busy loops, each bounded in time, all stopped when the run ends.
loops=$((2 * $(nproc)))
loop_pids=()
stop_loops() {
  [ ${#loop_pids[@]} -eq 0 ] || kill "${loop_pids[@]}" 2>/dev/null || true
}
trap stop_loops EXIT
trap 'exit 130' INT TERM
for _ in $(seq "$loops"); do
  timeout 6h sh -c 'while :; do :; done' &
  loop_pids+=($!)
done
echo "stress: $rounds rounds of the end-to-end tests (${kinds[*]}) beside $loops busy loops on $(nproc) processors"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
passed=0
failed=0
declare -A failures_of=()
for round in $(seq "$rounds"); do
  pids=()
  started=$(date +%s)
  for kind in "${kinds[@]}"; do
    log="$logs/round-$round-$kind.log"
    (cd "$(build_dir "$kind")" &&
      ctest -L e2e -LE "$(labels_left_out "$kind")" -j "$jobs" --timeout 600 --output-on-failure) >"$log" 2>&1 &
    pids+=($!)
  done
  line="round $round/$rounds:"
  for i in "${!kinds[@]}"; do
    kind=${kinds[$i]}
    log="$logs/round-$round-$kind.log"
    wait "${pids[$i]}" || true
    summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$log" || true)
    if [[ "$summary" =~ ([0-9]+)\ tests\ failed\ out\ of\ ([0-9]+) ]]; then
      round_failed=${BASH_REMATCH[1]}
      round_total=${BASH_REMATCH[2]}
    else
      round_failed=1
      round_total=1
      summary="no ctest summary"
    fi
    passed=$((passed + round_total - round_failed))
    failed=$((failed + round_failed))
    line+=" $kind $((round_total - round_failed))/$round_total passed"
    if [ "$round_failed" -ne 0 ]; then
      names=$(sed -n '/The following tests FAILED/,$p' "$log" | grep -oE '^[[:space:]]+[0-9]+ - [^ ]+' |
        awk '{print $3}' | paste -sd, -)
      line+=" (failed: ${names:-$summary}; see $log)"
      failures_of[$kind]+="${names:-?},"
    fi
  done
  echo "$line, $(($(date +%s) - started)) s"
done
for kind in "${!failures_of[@]}"; do
  echo "stress: $kind failures: ${failures_of[$kind]%,}"
done
echo "stress: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
