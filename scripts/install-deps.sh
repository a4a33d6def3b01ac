#!/usr/bin/env bash
# Installs the Debian packages that building, testing and the demonstration need, when missing.
set -euo pipefail

packages=(
  cmake g++ pkg-config make
  libcups2-dev libexpat1-dev zlib1g-dev libdeflate-dev libcurl4-openssl-dev libgtest-dev libgmock-dev googletest
  libbenchmark-dev
  cups-daemon cups-client
  libldap-dev slapd ldap-utils
  radicale xandikos openssl
  python3 util-linux strace time
  clang libclang-rt-14-dev clang-format clang-tidy
  dpkg-dev lintian systemd
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "install-deps: need root or sudo to install: ${missing[*]}" >&2
    exit 1
  fi
  sudo_cmd=(sudo)
fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
