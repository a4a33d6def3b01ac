#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan+UBSan) and runs every target at once for SECONDS each.
#
#   scripts/fuzz.sh            30 s per target (the smoke run that scripts/test.sh makes)
#   scripts/fuzz.sh 600        a long run
#   scripts/fuzz.sh 600 plist  only the named targets
#
# Before the timed runs, the ppd_text target (the PPD text rule against the scheduler's own option
# parser) checks a fixed count of 100,000 random values (FUZZ_PPD_TEXT_RUNS), whatever SECONDS is.
#
# Environment: FUZZ_BUILD (build directory, default build-fuzz; one configured with -DFILTER_FUZZ=ON
# is used as it is), FUZZ_WORKERS (processes per
# target, default 1; more uses libFuzzer's -fork mode), FUZZ_RSS_MB (memory limit per process,
# default 2048). New inputs go to FUZZ_BUILD/corpus/<target> (the seeds in fuzz/corpus/<target>
# are read, never written); crashes to FUZZ_BUILD/artifacts. The exit status is non-zero when a
# target found a fault; the input that shows it is named in the summary.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-30}
shift || true
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -lt 1 ]; then
  echo "fuzz.sh: SECONDS must be a positive whole number, not \"$seconds\"" >&2
  exit 2
fi
build=${FUZZ_BUILD:-build-fuzz}
workers=${FUZZ_WORKERS:-1}
rss_mb=${FUZZ_RSS_MB:-2048}
# Every fuzz/<target>_fuzz.cpp is a target.
mapfile -t all_targets < <(for source in fuzz/*_fuzz.cpp; do basename "$source" _fuzz.cpp; done)
targets=("${@:-${all_targets[@]}}")

# max_len_of TARGET: the longest input worth trying for a target.
max_len_of() {
  case "$1" in
    plist | plist_xml | state_file | multistatus) echo 65536 ;;
    sync_job | ppd | vcard | csv) echo 16384 ;;
    ppd_text) echo 256 ;;
    *) echo 4096 ;;
  esac
}

# A build directory already configured with the fuzz targets (the test script's sanitizer build) is
# used as it is; any other is configured for fuzzing alone.
if ! grep -q '^FILTER_FUZZ:BOOL=ON$' "$build/CMakeCache.txt" 2>/dev/null; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -DFILTER_FUZZ=ON -DBUILD_TESTING=OFF -DFILTER_ROOT="$(bash scripts/staged-root.sh)/fuzz" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
build_targets=()
for target in "${targets[@]}"; do
  if [ ! -d "fuzz/corpus/$target" ]; then
    echo "fuzz.sh: no such target \"$target\" (targets: ${all_targets[*]})" >&2
    exit 2
  fi
  build_targets+=("fuzz_$target")
done
cmake --build "$build" -j "$(bash scripts/build-jobs.sh)" --target "${build_targets[@]}"

mkdir -p "$build/artifacts" "$build/logs"
fixed_failed=0
for target in "${targets[@]}"; do
  [ "$target" = ppd_text ] || continue
  # A fixed number of values from the seeds, into a corpus of its own that each run starts afresh.
  runs_wanted=${FUZZ_PPD_TEXT_RUNS:-100000}
  fixed_corpus="$build/corpus/ppd_text-fixed"
  rm -rf "$fixed_corpus" && mkdir -p "$fixed_corpus"
  log="$build/logs/ppd_text-fixed.log"
  if ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/fuzz/ppd_text" -runs="$runs_wanted" -seed=1 -max_len="$(max_len_of ppd_text)" -dict=fuzz/ppd_text.dict \
    -print_final_stats=1 -artifact_prefix="$build/artifacts/ppd_text-" "$fixed_corpus" fuzz/corpus/ppd_text \
    >"$log" 2>&1; then
    runs=$({ grep -oE 'stat::number_of_executed_units: *[0-9]+' "$log" || true; } | grep -oE '[0-9]+$' | tail -1) || true
    printf 'fuzz %-22s ok      %8s values\n' "ppd_text (fixed)" "${runs:-?}"
  else
    fixed_failed=1
    printf 'fuzz %-22s FAILED  see %s\n' "ppd_text (fixed)" "$log"
    grep -E 'fuzz check failed|ERROR: (AddressSanitizer|libFuzzer|LeakSanitizer)|runtime error|Test unit written' "$log" \
      | head -5 | sed 's/^/    /'
  fi
done

pids=()
for target in "${targets[@]}"; do
  mkdir -p "$build/corpus/$target"
  options=(-max_total_time="$seconds" -max_len="$(max_len_of "$target")" -rss_limit_mb="$rss_mb"
           -malloc_limit_mb="$rss_mb" -timeout=25 -print_final_stats=1
           -artifact_prefix="$build/artifacts/$target-")
  [ -f "fuzz/$target.dict" ] && options+=(-dict="fuzz/$target.dict")
  [ "$workers" -gt 1 ] && options+=(-fork="$workers")
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/fuzz/$target" "${options[@]}" "$build/corpus/$target" "fuzz/corpus/$target" \
    >"$build/logs/$target.log" 2>&1 &
  pids+=($!)
done

failed=$fixed_failed
passed_count=0
failed_count=$fixed_failed
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  status=0
  wait "${pids[$i]}" || status=$?
  log="$build/logs/$target.log"
  # Executions: the final stats of a plain run, else the highest count a fork-mode run printed.
  runs=$({ grep -oE 'stat::number_of_executed_units: *[0-9]+' "$log" || true; } | grep -oE '[0-9]+$' | tail -1) || true
  if [ -z "$runs" ]; then
    runs=$({ grep -oE '^#[0-9]+' "$log" || true; } | tr -d '#' | sort -n | tail -1) || true
  fi
  corpus=$(find "$build/corpus/$target" -type f | wc -l)
  if [ "$status" -eq 0 ]; then
    printf 'fuzz %-22s ok      %8s s  %10s runs  corpus %s\n' "$target" "$seconds" "${runs:-?}" "$corpus"
    passed_count=$((passed_count + 1))
  else
    failed=1
    failed_count=$((failed_count + 1))
    printf 'fuzz %-22s FAILED  (exit %s), see %s\n' "$target" "$status" "$log"
    grep -E 'fuzz check failed|ERROR: (AddressSanitizer|libFuzzer|LeakSanitizer)|runtime error|Test unit written' "$log" \
      | head -5 | sed 's/^/    /'
  fi
done
echo "fuzz: $passed_count passed, $failed_count failed"
exit "$failed"
