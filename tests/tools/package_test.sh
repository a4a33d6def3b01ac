#!/usr/bin/env bash
# The Debian package test: builds the package from a build directory with cpack and checks what it
# holds (paths, modes, owners), its control fields, and that the packaged programs run.
#   package_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source_dir=$2
work=$(mktemp -d /tmp/cf-package-XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# A build whose fixed paths lie under FILTER_ROOT is refused unless asked for.
root=$(sed -n 's/^FILTER_ROOT:PATH=//p' "$build/CMakeCache.txt")
if [ -n "$root" ]; then
  if (cd "$build" && cpack -G DEB -B "$work/refused") >"$work/refused.log" 2>&1; then
    fail "cpack packaged a build with FILTER_ROOT=$root without FILTER_PACKAGE_ANY_ROOT=1"
  elif ! grep -q "FILTER_PACKAGE_ANY_ROOT=1" "$work/refused.log"; then
    fail "cpack refused the build without saying why: $(cat "$work/refused.log")"
  fi
  [ ! -e "$work/refused" ] || [ -z "$(find "$work/refused" -name '*.deb')" ] || fail "a refused build left a package"
fi

if ! (cd "$build" && FILTER_PACKAGE_ANY_ROOT=1 cpack -G DEB -B "$work/out") >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  fail "cpack -G DEB failed"
  exit 1
fi
debs=("$work"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { fail "expected one package, found: ${debs[*]}"; exit 1; }
deb=${debs[0]}
dpkg-deb -c "$deb" | awk '{ print $1, $2, $6 }' >"$work/listing"

# expect MODE PATH: the package holds PATH (relative to /, a directory ends with /) with MODE, root-owned.
expect() {
  grep -qxF -e "$1 root/root ./$2" "$work/listing" || fail "no $2 with mode $1 and owner root/root in the package"
}
bundle=Library/Printers/TAVIK/Fax/Filter/commandFilter.app/Contents
expect -rwxr-xr-x usr/lib/cups/filter/commandFilter
expect -rwxr-xr-x usr/bin/faxbook
expect -rw-r--r-- usr/share/man/man1/faxbook.1.gz
expect -rw-r--r-- usr/share/ppd/tavik/fax.ppd
expect -rw-r--r-- "$bundle/Info.plist"
expect -rw-r--r-- "$bundle/Resources/commandFilterKey1.plist"
expect drwxrwxrwt Library/Caches/Tavik/Fax/SyncContacts/
for language_dir in "$source_dir"/resources/*.lproj; do
  expect -rw-r--r-- "$bundle/Resources/$(basename "$language_dir")/Localizable.strings"
done

# Nothing else: only root-owned entries in the expected places, none writable by others but the
# shared cache directory, every tool executable.
while read -r mode owner path; do
  [ "$owner" = root/root ] || fail "$path is owned by $owner"
  case "$path" in
    ./ | ./usr/ | ./usr/lib/ | ./usr/lib/cups/ | ./usr/share/ | ./usr/share/man/ | ./Library/ | ./Library/Caches/ | \
      ./Library/Caches/Tavik/ | ./Library/Caches/Tavik/Fax/ | ./Library/Printers/ | ./Library/Printers/TAVIK/ | \
      ./Library/Printers/TAVIK/Fax/ | ./Library/Printers/TAVIK/Fax/Filter/ | ./usr/share/ppd/) ;;
    ./usr/bin/*) [ "$mode" = -rwxr-xr-x ] || [ "$mode" = drwxr-xr-x ] || fail "$path has mode $mode" ;;
    ./usr/lib/cups/filter/* | ./usr/share/man/man1/* | ./usr/share/ppd/tavik/* | ./Library/Caches/Tavik/Fax/SyncContacts/ | \
      ./Library/Printers/TAVIK/Fax/Filter/commandFilter.app/*) ;;
    *) fail "unexpected entry $path" ;;
  esac
  if [ "$path" != ./Library/Caches/Tavik/Fax/SyncContacts/ ] && [[ "${mode:5:1}${mode:8:1}" == *w* ]]; then
    fail "$path is writable by others: $mode"
  fi
  case "$mode" in
    d*) [ "$mode" = drwxr-xr-x ] || [ "$path" = ./Library/Caches/Tavik/Fax/SyncContacts/ ] ||
      fail "directory $path has mode $mode" ;;
  esac
done <"$work/listing"

# Control fields.
# Depends comes from dpkg-shlibdeps: every library the programs link, each with its least version.
depends=$(dpkg-deb -f "$deb" Depends)
for package in libc6 libstdc++6 libcups2 zlib1g; do
  [[ ", $depends" == *", $package (>= "* ]] || fail "Depends lacks $package with a version: $depends"
done
[ "$(dpkg-deb -f "$deb" Recommends)" = cups-daemon ] || fail "Recommends is $(dpkg-deb -f "$deb" Recommends)"
[ "$(dpkg-deb -f "$deb" Package)" = commandfilter ] || fail "Package is $(dpkg-deb -f "$deb" Package)"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "Version is $(dpkg-deb -f "$deb" Version), not $version"

# The packaged files themselves: the manual page is docs/faxbook.1 with the installed paths in its
# FILES section, the programs run.
dpkg-deb -x "$deb" "$work/tree"
sed -e "s|@FILTER_CACHE_DIRECTORY@|/Library/Caches/Tavik/Fax/SyncContacts|g" \
  -e "s|@FILTER_BUNDLE_DIRECTORY@|/Library/Printers/TAVIK/Fax/Filter/commandFilter.app|g" \
  -e "s|@FILTER_PPD_FILE@|/usr/share/ppd/tavik/fax.ppd|g" "$source_dir/docs/faxbook.1" >"$work/faxbook.1"
grep -q @ "$work/faxbook.1" && fail "the manual page keeps a placeholder: $(grep @ "$work/faxbook.1")"
gunzip -c "$work/tree/usr/share/man/man1/faxbook.1.gz" | cmp -s - "$work/faxbook.1" ||
  fail "the packaged manual page is not docs/faxbook.1 with the installed paths"
cmp -s "$work/tree/usr/share/ppd/tavik/fax.ppd" "$source_dir/resources/fax.ppd" || fail "the packaged PPD differs"
# As the scheduler starts it: argv[0] the queue, then job ID, user, title, copies, options, file.
out=$(exec -a fax "$work/tree/usr/lib/cups/filter/commandFilter" 1 user title 1 '' "$source_dir/resources/samples/version.command" </dev/null) ||
  fail "the packaged filter failed"
[ "$out" = 171 ] || fail "the packaged filter printed \"$out\" for the version directive"
# grep -q stops reading at its first match, so the help text is taken whole first (no SIGPIPE).
help=$("$work/tree/usr/bin/faxbook" --help) || fail "the packaged faxbook does not run"
grep -q "^usage: faxbook COMMAND" <<<"$help" || fail "the packaged faxbook prints no usage"

if [ "$failures" -ne 0 ]; then
  echo "package test: $failures failures; listing:" >&2
  cat "$work/listing" >&2
  exit 1
fi
echo "package test: $(basename "$deb") holds $(wc -l <"$work/listing") entries, all as expected"
