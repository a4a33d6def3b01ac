#!/usr/bin/env bash
# Formats the tracked C++ files with clang-format and the repository's .clang-format.
#   format.sh           rewrites every file that is not formatted
#   format.sh --check   changes nothing; lists what is not formatted and exits 1 if any file is not
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = --check ]; then
  if ! clang-format --dry-run --Werror "${files[@]}"; then
    echo "format: files above are not formatted; run bash scripts/format.sh" >&2
    exit 1
  fi
  echo "format: checked ${#files[@]} tracked C++ files: each is formatted as .clang-format says (none changed)"
else
  clang-format -i "${files[@]}"
fi
