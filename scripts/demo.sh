#!/usr/bin/env bash
# The demonstration, in one command on a fresh machine: installs what is missing, builds the filter
# and the companion tool, starts a private CUPS scheduler with a fax queue, syncs the sample address
# book into the queue's PPD twice (the second sync writes the other keyword set) and shows what the
# PPD holds. Needs no input; runs as root or as a normal user (whose PATH lacks /usr/sbin: the
# scheduler's programs are called by their full paths); leaves nothing running, and keeps the
# queue's last PPD in the build directory.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

# The checkout's own staged root (scripts/staged-root.sh), the same on every run.
root=$(bash scripts/staged-root.sh)/demo
# The build directory (DEMO_BUILD_DIR to use another one than build/).
build=${DEMO_BUILD_DIR:-$repo/build}
queue=fax
# The scheduler's administration program lives in /usr/sbin, which a normal user's PATH lacks.
lpadmin=/usr/sbin/lpadmin

step() { printf '\n== %s\n' "$*"; }

step "Installing what is missing"
bash scripts/install-deps.sh

step "Building (FILTER_ROOT=$root)"
# The compiler's output goes to a log of its own, so what follows is the demonstration; a failed
# build shows the end of that log and names it.
mkdir -p "$build"
build_log=$build/demo-build.log
if ! { cmake -S . -B "$build" -DFILTER_ROOT="$root" &&
  cmake --build "$build" -j "$(bash scripts/build-jobs.sh)" --target commandFilter faxbook stage; } >"$build_log" 2>&1; then
  tail -n 30 "$build_log" >&2
  echo "demo: the build failed; its whole output is in $build_log" >&2
  exit 1
fi
echo "built $build/commandFilter and $build/faxbook (the compiler's output: $build_log)"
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
[ -x "$lpadmin" ] || { echo "demo: $lpadmin is missing (package cups-client)" >&2; exit 1; }
bash scripts/private-cupsd.sh start "$base"
bash scripts/private-cupsd.sh install-filter "$base" "$build/commandFilter"
eval "$(bash scripts/private-cupsd.sh env "$base")"
# lpadmin warns that PPD drivers are deprecated; the queue is made all the same.
"$lpadmin" -p "$queue" -E -v file:/dev/null -P resources/fax.ppd 2> >(grep -v "deprecated" >&2)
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
# The scheduler's directory goes when it stops: the queue's PPD is kept in the build directory.
kept="$build/demo-$queue.ppd"
cp "$base/etc/ppd/$queue.ppd" "$kept"
echo "the sets' keywords in the queue's PPD (kept as $kept):"
grep -E '^\*TK[01]AB(SequenceTop|SequenceEnd|LineCount):' "$kept" | sort

step "Stopping the private scheduler"
bash scripts/private-cupsd.sh stop "$base"
