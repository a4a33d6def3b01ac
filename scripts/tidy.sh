#!/usr/bin/env bash
# Runs clang-tidy with the repository's .clang-tidy over the tracked sources of src/ and tools/,
# with the compile commands of a configured build directory; exits 1 when any check fires.
#   tidy.sh [BUILD_DIR]   (default: build; configure it first, as scripts/test.sh does)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
if [ ! -f "$build/compile_commands.json" ]; then
  echo "tidy: no $build/compile_commands.json; configure the build first (cmake -S . -B $build)" >&2
  exit 1
fi
mapfile -t files < <(git ls-files 'src/*.cpp' 'tools/*.cpp')
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# One clang-tidy per file, as many at once as scripts/build-jobs.sh says, all into one log.
status=0
printf '%s\n' "${files[@]}" |
  xargs -P "$(bash scripts/build-jobs.sh)" -n 1 clang-tidy -p "$build" --quiet --warnings-as-errors='*' >"$log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  # Without the counts clang-tidy prints of what it suppressed in system headers.
  grep -v -E '^[0-9]+ (warning|error)s? (and [0-9]+ errors? )?(generated|treated as errors)|^Suppressed|^Use -header-filter' \
    "$log" >&2 || true
  echo "tidy: clang-tidy has findings in the ${#files[@]} files of src/ and tools/" >&2
  exit 1
fi
echo "tidy: ${#files[@]} files of src/ and tools/, no findings"
