#!/usr/bin/env bash
# The demonstration as a newcomer runs it: a copy of this checkout owned by an ordinary user, and
# `bash scripts/demo.sh` run there by that user with an ordinary user's environment (a PATH without
# /usr/sbin, no root). As root the user is nobody (setpriv); otherwise the one running the test.
# Checks that both syncs committed, that the PPD path it names still exists afterwards, and that it
# leaves no scheduler running.
#   demo_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

as_user=()
if [ "$(id -u)" -eq 0 ]; then
  if ! getent passwd nobody >/dev/null; then
    echo "demo test: skipped: there is no user nobody to run the demonstration as" >&2
    exit 77
  fi
  as_user=(setpriv --reuid="$(id -u nobody)" --regid="$(id -g nobody)" --clear-groups)
fi

# A checkout of the user's own: the tracked and new files of this one, whatever the modes of the
# directories it lies in (a clone under a 0700 directory is closed to nobody).
copy=$(mktemp -d /tmp/cf-demo-XXXXXX)
staged=""
cleanup() {
  rm -rf "$copy"
  if [ -n "$staged" ] && [[ "$staged" == /tmp/commandFilter-* ]]; then rm -rf "$staged"; fi
}
trap cleanup EXIT
chmod 0755 "$copy"
mkdir "$copy/checkout"
if git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$source_dir" && git ls-files -z --cached --others --exclude-standard | tar --null -T - -cf -) |
    tar -C "$copy/checkout" -xf -
else
  tar -C "$source_dir" --exclude='./build*' -cf - . | tar -C "$copy/checkout" -xf -
fi
[ ${#as_user[@]} -eq 0 ] || chown -R nobody:"$(id -gn nobody)" "$copy/checkout"

# An ordinary user's environment: /usr/sbin is not on the PATH.
environment=(env -i "PATH=/usr/local/bin:/usr/bin:/bin" "HOME=$copy/checkout" "LANG=C.UTF-8"
  "FILTER_JOBS=${FILTER_JOBS:-4}")
if "${as_user[@]}" "${environment[@]}" bash -c 'command -v lpadmin' >/dev/null; then
  fail "lpadmin is on the ordinary user's PATH, so this run would not show that the demonstration needs none"
fi
status=0
"${as_user[@]}" "${environment[@]}" bash "$copy/checkout/scripts/demo.sh" >"$copy/demo.log" 2>&1 || status=$?
log=$(cat "$copy/demo.log")
staged=$(sed -n 's/^== Building (FILTER_ROOT=\(.*\)\/demo)$/\1/p' <<<"$log")

[ "$status" -eq 0 ] || fail "the demonstration ended with status $status"
for committed in "committed: set 0, sequence 10, " "committed: set 1, sequence 11, "; do
  grep -qF -- "$committed" <<<"$log" || fail "the demonstration did not report \"$committed\""
done
grep -q "not found" <<<"$log" && fail "the demonstration missed a program: $(grep "not found" <<<"$log")"
kept=$(sed -n "s/^the sets' keywords in the queue's PPD (kept as \(.*\)):$/\1/p" <<<"$log")
if [ -z "$kept" ]; then
  fail "the demonstration names no PPD"
elif ! grep -qx '\*TK1ABSequenceEnd: 11' "$kept" 2>/dev/null; then
  fail "the PPD the demonstration names, $kept, is gone or does not hold set 1's sequence 11"
fi
base=$(sed -n 's/^== Starting a private scheduler in \(.*\)$/\1/p' <<<"$log")
if [ -z "$base" ]; then
  fail "the demonstration names no scheduler directory"
else
  [ ! -e "$base" ] || fail "the demonstration left its scheduler's directory $base"
  if pgrep -f -- "-c $base/etc/cupsd.conf" >/dev/null; then fail "the demonstration left its cupsd running"; fi
fi

if [ "$failures" -ne 0 ]; then
  echo "demo test: $failures failures; the demonstration said:" >&2
  echo "$log" >&2
  exit 1
fi
echo "demo test: the demonstration ran as $("${as_user[@]}" id -un) with PATH=/usr/local/bin:/usr/bin:/bin and committed both syncs"
