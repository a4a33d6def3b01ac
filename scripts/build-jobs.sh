#!/usr/bin/env bash
# Prints how many compile jobs the scripts run at once: FILTER_JOBS when it is set, else the number
# of processors but at most 8, so that a large machine is not flooded with compilers (each may take
# half a gigabyte).
set -euo pipefail
if [ -n "${FILTER_JOBS:-}" ]; then
  if ! [[ "$FILTER_JOBS" =~ ^[1-9][0-9]*$ ]]; then
    echo "build-jobs: FILTER_JOBS must be a number above 0, not \"$FILTER_JOBS\"" >&2
    exit 2
  fi
  echo "$FILTER_JOBS"
  exit 0
fi
processors=$(nproc)
echo $((processors < 8 ? processors : 8))
