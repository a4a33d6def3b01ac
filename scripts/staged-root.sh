#!/usr/bin/env bash
# Prints the staged root of this checkout for the user who runs it: /tmp/commandFilter-UID-HASH,
# HASH being the first 12 hexadecimal digits of the SHA-256 of the checkout's physical path. Each
# checkout (and each user of it) gets a root of its own, and the same one on every run; the test,
# demonstration, benchmark and fuzzing scripts stage under it, each in a directory of its own.
set -euo pipefail
checkout=$(cd "$(dirname "$0")/.." && pwd -P)
hash=$(printf '%s' "$checkout" | sha256sum | cut -c1-12)
echo "/tmp/commandFilter-$(id -u)-$hash"
