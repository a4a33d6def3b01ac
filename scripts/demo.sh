#!/usr/bin/env bash
# The demonstration, in one command on a fresh machine: installs what is missing, builds the filter
# and the companion tool, starts a private CUPS scheduler with a fax queue, syncs the sample address
# book into the queue's PPD twice (the second sync writes the other keyword set) and shows what the
# PPD holds. Needs no input; runs as root or as a normal user; leaves nothing running.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

# One staged root per user, so users on one machine do not share one.
root=/tmp/commandFilter-$(id -u)/demo
# The build directory (DEMO_BUILD_DIR to use another one than build/).
build=${DEMO_BUILD_DIR:-$repo/build}
queue=fax

step() { printf '\n== %s\n' "$*"; }

step "Installing what is missing"
bash scripts/install-deps.sh

step "Building (FILTER_ROOT=$root)"
cmake -S . -B "$build" -DFILTER_ROOT="$root" >/dev/null
cmake --build "$build" -j "$(nproc)" --target commandFilter faxbook stage
# The scheduler runs the filter as user lp when it runs as root: every directory on the way to the
# staged files must be open to it, whatever the umask made of the parents.
chmod 0755 "$(dirname "$root")" "$root" 2>/dev/null || true
faxbook=$build/faxbook

base=$(mktemp -d /tmp/faxdemo-XXXXXX)
cleanup() {
  bash "$repo/scripts/private-cupsd.sh" stop "$base" >/dev/null 2>&1 || true
  rm -rf "$base"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

step "Starting a private scheduler in $base"
bash scripts/private-cupsd.sh start "$base"
bash scripts/private-cupsd.sh install-filter "$base" "$build/commandFilter"
eval "$(bash scripts/private-cupsd.sh env "$base")"
# lpadmin warns that PPD drivers are deprecated; the queue is made all the same.
lpadmin -p "$queue" -E -v file:/dev/null -P resources/fax.ppd 2> >(grep -v "deprecated" >&2)
echo "queue $queue uses resources/fax.ppd, served by the command filter"

step "faxbook prepare resources/sample-contacts.vcf"
"$faxbook" prepare resources/sample-contacts.vcf

step "faxbook register $queue"
"$faxbook" register "$queue"

summary=()
# sync_once: runs faxbook sync straight on the terminal (a live progress bar there, plain progress
# lines otherwise) and notes the set it committed, from the PPD, with the time it took.
sync_once() {
  local started ended seconds header
  started=$(date +%s.%N)
  "$faxbook" sync "$queue"
  ended=$(date +%s.%N)
  seconds=$(awk -v a="$started" -v b="$ended" 'BEGIN { printf "%.1f s", b - a }')
  # "set 0, sequence 10, 409 data lines, 73,585 bytes, synced 2026-12-22T17:43:09Z, 286 entries"
  header=$("$faxbook" show "$queue" --limit 1)
  header=${header%%$'\n'*}
  summary+=("$header|$seconds")
}

step "faxbook sync $queue"
sync_once

step "faxbook show $queue --limit 12 (what the PPD now holds)"
"$faxbook" show "$queue" --limit 12

step "faxbook sync $queue again: the other set takes over"
sync_once
"$faxbook" show "$queue" --limit 3

step "faxbook status $queue"
"$faxbook" status "$queue"

step "Summary"
printf '%-5s %-4s %-9s %-11s %-10s %s\n' sync set sequence "data lines" bytes time
number=0
for item in "${summary[@]}"; do
  number=$((number + 1))
  header=${item%|*}
  seconds=${item##*|}
  if [[ "$header" =~ ^set\ ([01]),\ sequence\ ([0-9]+),\ ([0-9,]+)\ data\ lines,\ ([0-9,]+)\ bytes ]]; then
    printf '%-5s %-4s %-9s %-11s %-10s %s\n' "$number" "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}" \
      "${BASH_REMATCH[3]}" "${BASH_REMATCH[4]}" "$seconds"
  else
    echo "sync $number: $header ($seconds)"
  fi
done
echo "the sets' keywords in $base/etc/ppd/$queue.ppd:"
grep -E '^\*TK[01]AB(SequenceTop|SequenceEnd|LineCount):' "$base/etc/ppd/$queue.ppd" | sort

step "Stopping the private scheduler"
bash scripts/private-cupsd.sh stop "$base"
