#!/usr/bin/env bash
# The Debian package test: builds the package from a build directory with cpack and checks what it
# holds (paths, modes, owners), its control fields and maintainer scripts, its copyright file,
# changelog and manual pages, its systemd units (systemd-analyze verify) and sample configuration,
# the hardening of its programs, that lintian finds no error and no
# warning in it, and that the packaged programs run; then (as root) installs it into a scratch root
# with dpkg, puts there what the filter and the tools leave in the cache directory, and checks that a
# remove keeps that data and a purge leaves nothing behind.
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
expect -rwxr-xr-x usr/libexec/faxbook/faxbook-net
expect -rw-r--r-- usr/share/man/man1/faxbook.1.gz
expect -rwxr-xr-x usr/bin/addressbook-reader
expect -rw-r--r-- usr/share/man/man1/addressbook-reader.1.gz
expect -rw-r--r-- usr/share/ppd/tavik/fax.ppd
expect -rw-r--r-- usr/share/doc/commandfilter/copyright
expect -rw-r--r-- usr/share/doc/commandfilter/changelog.gz
expect -rw-r--r-- usr/share/lintian/overrides/commandfilter
expect -rw-r--r-- etc/faxbook/faxbook.conf
expect -rw-r--r-- lib/systemd/system/faxbook-update.service
expect -rw-r--r-- lib/systemd/system/faxbook-update.timer
expect -rw-r--r-- "$bundle/Info.plist"
expect -rw-r--r-- "$bundle/Resources/commandFilterKey1.plist"
# The cache directory is the maintainer scripts' (below), never the package's.
cache=Library/Caches/Tavik/Fax/SyncContacts
grep -q "\./Library/Caches" "$work/listing" && fail "the package ships the cache directory: $(grep Caches "$work/listing")"
for language_dir in "$source_dir"/resources/*.lproj; do
  expect -rw-r--r-- "$bundle/Resources/$(basename "$language_dir")/Localizable.strings"
done

# Nothing else: only root-owned entries in the expected places, none writable by others, every
# tool executable.
while read -r mode owner path; do
  [ "$owner" = root/root ] || fail "$path is owned by $owner"
  case "$path" in
    ./ | ./usr/ | ./usr/lib/ | ./usr/lib/cups/ | ./usr/libexec/ | ./usr/share/ | ./usr/share/man/ | ./Library/ | \
      ./Library/Printers/ | ./Library/Printers/TAVIK/ | ./Library/Printers/TAVIK/Fax/ | \
      ./Library/Printers/TAVIK/Fax/Filter/ | ./usr/share/ppd/ | ./usr/share/doc/ | ./usr/share/lintian/ | \
      ./etc/ | ./etc/faxbook/ | ./lib/ | ./lib/systemd/ | ./lib/systemd/system/) ;;
    ./usr/bin/* | ./usr/libexec/faxbook*) [ "$mode" = -rwxr-xr-x ] || [ "$mode" = drwxr-xr-x ] || fail "$path has mode $mode" ;;
    ./usr/lib/cups/filter/* | ./usr/share/man/man1/* | ./usr/share/ppd/tavik/* | ./usr/share/doc/commandfilter/* | \
      ./usr/share/lintian/overrides/* | ./etc/faxbook/faxbook.conf | ./lib/systemd/system/faxbook-update.* | \
      ./Library/Printers/TAVIK/Fax/Filter/commandFilter.app/*) ;;
    *) fail "unexpected entry $path" ;;
  esac
  [[ "${mode:5:1}${mode:8:1}" == *w* ]] && fail "$path is writable by others: $mode"
  case "$mode" in
    d*) [ "$mode" = drwxr-xr-x ] || fail "directory $path has mode $mode" ;;
  esac
done <"$work/listing"

# Control fields.
# Depends comes from dpkg-shlibdeps: every library the programs link, each with its least version.
depends=$(dpkg-deb -f "$deb" Depends)
for package in libc6 libstdc++6 libcups2 libexpat1 zlib1g libdeflate0 libcurl4; do
  [[ ", $depends" == *", $package (>= "* ]] || fail "Depends lacks $package with a version: $depends"
done
[ "$(dpkg-deb -f "$deb" Recommends)" = cups-daemon ] || fail "Recommends is $(dpkg-deb -f "$deb" Recommends)"
[ "$(dpkg-deb -f "$deb" Package)" = commandfilter ] || fail "Package is $(dpkg-deb -f "$deb" Package)"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "Version is $(dpkg-deb -f "$deb" Version), not $version"

# The maintainer scripts: postinst and postrm, executable, with the cache directory's path filled in.
dpkg-deb -e "$deb" "$work/control"
for script in postinst postrm; do
  [ -f "$work/control/$script" ] || { fail "the package has no $script"; continue; }
  [ "$(stat -c %a "$work/control/$script")" = 755 ] || fail "$script has mode $(stat -c %a "$work/control/$script")"
  grep -q @ "$work/control/$script" && fail "$script keeps a placeholder: $(grep @ "$work/control/$script")"
  grep -qF "/$cache\"" "$work/control/$script" || fail "$script does not name /$cache"
  sh -n "$work/control/$script" || fail "$script is no valid shell script"
done

# The configuration of 'faxbook update' is a conffile, and nothing else is.
[ "$(cat "$work/control/conffiles" 2>/dev/null)" = /etc/faxbook/faxbook.conf ] ||
  fail "conffiles is \"$(cat "$work/control/conffiles" 2>&1)\", not /etc/faxbook/faxbook.conf"
# The maintainer scripts enable no unit: the timer is installed, not enabled.
grep -Eq 'systemctl|deb-systemd' "$work/control/postinst" && fail "the postinst enables a unit"

# The packaged files themselves. The manual pages in docs/ name the paths of an installation with the
# prefix /usr, as the package is: each packaged page is its docs/ page as it is, and that page names
# real paths, no placeholder.
dpkg-deb -x "$deb" "$work/tree"
ppd_file=/usr/share/ppd/tavik/fax.ppd
for page in faxbook addressbook-reader; do
  grep -n '@[A-Z_]*@' "$source_dir/docs/$page.1" && fail "docs/$page.1 holds a placeholder"
  gunzip -c "$work/tree/usr/share/man/man1/$page.1.gz" | cmp -s - "$source_dir/docs/$page.1" ||
    fail "the packaged manual page $page.1 is not docs/$page.1"
done
grep -qF "/$cache/ABData.data" "$source_dir/docs/faxbook.1" || fail "docs/faxbook.1 does not name /$cache/ABData.data"
grep -qF "/$bundle/Resources/commandFilterKey1.plist" "$source_dir/docs/faxbook.1" ||
  fail "docs/faxbook.1 does not name /$bundle/Resources/commandFilterKey1.plist"
for page in faxbook addressbook-reader; do
  grep -qF "$ppd_file" "$source_dir/docs/$page.1" || fail "docs/$page.1 does not name $ppd_file"
done
# Installed with another prefix, the pages name that installation's PPD, the fixed paths as they are.
DESTDIR="$work/opt" cmake -DCMAKE_INSTALL_PREFIX=/opt/cf -P "$build/InstallManPage.cmake" >"$work/opt.log" 2>&1 ||
  fail "the manual pages do not install with the prefix /opt/cf: $(cat "$work/opt.log")"
for page in faxbook addressbook-reader; do
  sed -e "s|$ppd_file|/opt/cf/share/ppd/tavik/fax.ppd|g" -e "s|/usr/libexec/faxbook|/opt/cf/libexec/faxbook|g" \
    "$source_dir/docs/$page.1" >"$work/$page.opt.1"
  cmp -s "$work/$page.opt.1" "$source_dir/docs/$page.1" && fail "the /opt/cf check of $page.1 changes nothing"
  gunzip -c "$work/opt/opt/cf/share/man/man1/$page.1.gz" 2>/dev/null | cmp -s - "$work/$page.opt.1" ||
    fail "installed with the prefix /opt/cf, $page.1 does not name /opt/cf/share/ppd/tavik/fax.ppd for $ppd_file (and /opt/cf/libexec/faxbook for /usr/libexec/faxbook)"
done

# The copyright file and the changelog, this version's entry on top, compressed as Debian's tools do
# it (gzip -9n: no file name and no time in the header, so the same changelog makes the same file).
doc=$work/tree/usr/share/doc/commandfilter
cmp -s "$doc/copyright" "$source_dir/packaging/copyright" || fail "the packaged copyright file is not packaging/copyright"
head -n 1 "$doc/copyright" | grep -qxF "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ||
  fail "the copyright file is not in the machine-readable format: $(head -n 1 "$doc/copyright")"
gunzip -c "$doc/changelog.gz" | cmp -s - "$source_dir/packaging/changelog" || fail "the packaged changelog is not packaging/changelog"
[ "$(od -An -tx1 -j3 -N5 "$doc/changelog.gz" | tr -d ' ')" = 0000000000 ] ||
  fail "changelog.gz keeps a file name or time stamp in its header"
changelog_version=$(dpkg-parsechangelog -l "$source_dir/packaging/changelog" -S Version)
[ "$changelog_version" = "$version" ] ||
  fail "packaging/changelog's newest entry is $changelog_version, the package's version $version: add an entry"
cmp -s "$work/tree/usr/share/lintian/overrides/commandfilter" "$source_dir/packaging/lintian-overrides" ||
  fail "the packaged lintian overrides are not packaging/lintian-overrides"

# faxbook starts without the scheduler's, HTTP and directory libraries, which only faxbook-net (the
# commands that talk to the scheduler or to servers) loads.
needed() { readelf -dW "$work/tree/$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }
for library in libcups libcurl libldap; do
  needed usr/bin/faxbook | grep -q "^$library" && fail "usr/bin/faxbook loads $library at start"
  needed usr/libexec/faxbook/faxbook-net | grep -q "^$library" || fail "faxbook-net does not link $library"
done

# The programs' hardening, as the build was configured: Debian's flags (cmake/Hardening.cmake) give
# a read-only relocation table bound at start and the stack protector in every build; glibc's
# checking functions (_FORTIFY_SOURCE) only in an optimised build without sanitizers.
cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
if [ "$(cache_value FILTER_HARDENING)" != ON ]; then
  echo "package test: the hardening checks are skipped: the build has FILTER_HARDENING=$(cache_value FILTER_HARDENING)"
else
  check_fortify=yes
  case "$(cache_value CMAKE_BUILD_TYPE)" in Release | RelWithDebInfo | MinSizeRel) ;; *) check_fortify=no ;; esac
  if [ "$(cache_value FILTER_SANITIZE)" = ON ] || [ "$(cache_value FILTER_FUZZ)" = ON ]; then
    check_fortify=no
  fi
  [ "$check_fortify" = yes ] ||
    echo "package test: _FORTIFY_SOURCE is not checked: a $(cache_value CMAKE_BUILD_TYPE) build, FILTER_SANITIZE=$(cache_value FILTER_SANITIZE), FILTER_FUZZ=$(cache_value FILTER_FUZZ)"
  for program in usr/lib/cups/filter/commandFilter usr/bin/faxbook usr/libexec/faxbook/faxbook-net \
    usr/bin/addressbook-reader; do
    file=$work/tree/$program
    readelf -lW "$file" | grep -q GNU_RELRO || fail "$program has no read-only relocations (RELRO)"
    readelf -dW "$file" | grep -Eq '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' || fail "$program is not bound at start (BIND_NOW)"
    readelf --dyn-syms -W "$file" >"$work/symbols"
    grep -q ' __stack_chk_fail' "$work/symbols" || fail "$program has no stack protector (__stack_chk_fail)"
    if [ "$check_fortify" = yes ]; then
      grep -Eq ' __[a-z0-9_]+_chk(@|$)' "$work/symbols" || fail "$program calls none of glibc's checking functions (_FORTIFY_SOURCE)"
    fi
  done
fi

# lintian, Debian's package checker: no error, no warning, and every override (each with its reason,
# packaging/lintian-overrides) matching what it reports. It needs no privilege and warns when run as
# root, so as root it runs as nobody, on a copy of the package that nobody can read.
if ! command -v lintian >/dev/null; then
  echo "package test: the lintian check is skipped: lintian is not installed (apt-get install lintian)"
else
  lintian_dir=$(mktemp -d /tmp/cf-lintian-XXXXXX)
  trap 'rm -rf "$work" "$lintian_dir"' EXIT
  chmod 0755 "$lintian_dir"
  install -m 0644 "$deb" "$lintian_dir/"
  as_user=()
  if [ "$(id -u)" -eq 0 ]; then
    as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME=/nonexistent)
  fi
  lintian_status=0
  (cd "$lintian_dir" && "${as_user[@]}" lintian -I --fail-on error,warning "$(basename "$deb")") >"$work/lintian.log" 2>&1 ||
    lintian_status=$?
  lintian_failures=$failures
  if grep -Eq '^[EW]: ' "$work/lintian.log"; then
    fail "lintian reports errors or warnings: $(grep -E '^[EW]: ' "$work/lintian.log")"
  elif [ "$lintian_status" -ne 0 ]; then
    fail "lintian failed (status $lintian_status): $(cat "$work/lintian.log")"
  fi
  if grep -Eq '(unused|mismatched)-override' "$work/lintian.log"; then
    fail "packaging/lintian-overrides holds an override that matches nothing: $(grep -E '(unused|mismatched)-override' "$work/lintian.log")"
  fi
  if [ "$failures" -eq "$lintian_failures" ]; then
    echo "package test: lintian: no error, no warning, $(grep -c '^I: ' "$work/lintian.log" || true) notes"
  fi
fi

cmp -s "$work/tree/usr/share/ppd/tavik/fax.ppd" "$source_dir/resources/fax.ppd" || fail "the packaged PPD differs"
# The sample configuration as it is in packaging/, every line a comment, so the update it configures
# does nothing until a book is set up; the units as they are in packaging/systemd (the package's
# prefix is /usr, which they name).
cmp -s "$work/tree/etc/faxbook/faxbook.conf" "$source_dir/packaging/faxbook.conf" ||
  fail "the packaged faxbook.conf is not packaging/faxbook.conf"
grep -qv '^#' "$work/tree/etc/faxbook/faxbook.conf" && fail "faxbook.conf holds a line that is not a comment"
for unit in faxbook-update.service faxbook-update.timer; do
  cmp -s "$work/tree/lib/systemd/system/$unit" "$source_dir/packaging/systemd/$unit" ||
    fail "the packaged $unit is not packaging/systemd/$unit"
done
# systemd's own check of both units, offline (no systemd runs here): it wants the ExecStart program
# installed, so the packaged faxbook stands in for /usr/bin/faxbook; it reports unknown keys with
# exit status 0, so any word from it fails as well.
if ! command -v systemd-analyze >/dev/null; then
  echo "package test: the units are not verified: systemd-analyze is not installed (apt-get install systemd)"
else
  mkdir -p "$work/units"
  for unit in faxbook-update.service faxbook-update.timer; do
    sed "s|=/usr/bin/faxbook |=$work/tree/usr/bin/faxbook |" "$work/tree/lib/systemd/system/$unit" >"$work/units/$unit"
  done
  grep -qF "ExecStart=$work/tree/usr/bin/faxbook update" "$work/units/faxbook-update.service" ||
    fail "faxbook-update.service does not run /usr/bin/faxbook update"
  verify_status=0
  verified=$(systemd-analyze verify --man=no "$work/units/faxbook-update.service" "$work/units/faxbook-update.timer" 2>&1) ||
    verify_status=$?
  [ "$verify_status" -eq 0 ] && [ -z "$verified" ] ||
    fail "systemd-analyze verify of the units (status $verify_status): $verified"
  for setting in Type=oneshot ProtectSystem=strict ProtectHome=yes PrivateTmp=yes NoNewPrivileges=yes; do
    grep -qxF "$setting" "$work/units/faxbook-update.service" || fail "faxbook-update.service lacks $setting"
  done
  for setting in OnCalendar=hourly Persistent=true RandomizedDelaySec=15min WantedBy=timers.target; do
    grep -qxF "$setting" "$work/units/faxbook-update.timer" || fail "faxbook-update.timer lacks $setting"
  done
fi
# As the scheduler starts it: argv[0] the queue, then job ID, user, title, copies, options, file.
out=$(exec -a fax "$work/tree/usr/lib/cups/filter/commandFilter" 1 user title 1 '' "$source_dir/resources/samples/version.command" </dev/null) ||
  fail "the packaged filter failed"
[ "$out" = 171 ] || fail "the packaged filter printed \"$out\" for the version directive"
# grep -q stops reading at its first match, so the help text is taken whole first (no SIGPIPE).
help=$("$work/tree/usr/bin/faxbook" --help) || fail "the packaged faxbook does not run"
grep -q "^usage: faxbook COMMAND" <<<"$help" || fail "the packaged faxbook prints no usage"
for tool in faxbook addressbook-reader; do
  out=$("$work/tree/usr/bin/$tool" --version) || fail "the packaged $tool --version failed"
  [ "$out" = "$tool $version" ] || fail "the packaged $tool --version printed \"$out\", not \"$tool $version\""
done

# The package in use, in a scratch root: dpkg --root with the maintainer scripts run chrootless (on
# this system, with DPKG_ROOT naming the scratch root), the dependencies taken as given.
scratch_root_test() {
  local scratch="$work/root" log="$work/dpkg.log" directory="$work/root/$cache" expected_owner=root:root
  in_scratch() {
    dpkg --root="$scratch" --force-script-chrootless --force-depends --log=/dev/null "$@" >>"$log" 2>&1 ||
      { fail "dpkg $* in the scratch root failed: $(tail -n 5 "$log")"; return 1; }
  }
  # The package's state in the scratch root's database ("" once it is gone).
  package_state() { dpkg-query --admindir="$scratch/var/lib/dpkg" -W -f='${Status}' commandfilter 2>/dev/null || true; }
  getent group lpadmin >/dev/null && expected_owner=root:lpadmin
  mkdir -p "$scratch/var/lib/dpkg/info" "$scratch/var/lib/dpkg/updates"
  : >"$scratch/var/lib/dpkg/status"

  # Installed: the programs in place, and the postinst made the cache directory with its owner and
  # mode, its parents 0755.
  in_scratch --install "$deb" || return 1
  [ "$(package_state)" = "install ok installed" ] || fail "after the installation the package is \"$(package_state)\""
  [ -d "$directory" ] || { fail "the postinst made no $cache"; return 1; }
  [ "$(stat -c '%U:%G %a' "$directory")" = "$expected_owner 2775" ] ||
    fail "the cache directory is $(stat -c '%U:%G %a' "$directory"), not $expected_owner 2775"
  local parent=$directory
  while parent=$(dirname "$parent") && [ "$parent" != "$scratch" ]; do
    [ "$(stat -c %a "$parent")" = 755 ] || fail "${parent#"$scratch"} has mode $(stat -c %a "$parent")"
  done
  out=$(exec -a fax "$scratch/usr/lib/cups/filter/commandFilter" 1 user title 1 '' "$source_dir/resources/samples/version.command" </dev/null) ||
    fail "the installed filter failed"
  [ "$out" = 171 ] || fail "the installed filter printed \"$out\" for the version directive"

  # Used: what the tools and the filter leave there (the data file, the state file, a broken state
  # file kept beside it, the temporary file of a write that was killed).
  local kept="$work/kept" name
  mkdir -p "$kept"
  printf 'a data file' >"$directory/ABData.data"
  printf '<plist version="1.0"><dict/></plist>\n' >"$directory/commandFilter.xml"
  : >"$directory/commandFilter.xml.broken-20261223T101500Z"
  printf 'half' >"$directory/.ABData.data.XXXXXX"
  chmod 0666 "$directory/commandFilter.xml"
  cp -a "$directory/." "$kept/"

  # Installed again over itself (as an upgrade does), after the directory's mode was changed by
  # hand: the data stays and the postinst puts the owner and mode right.
  chmod 0777 "$directory"
  in_scratch --install "$deb" || return 1
  [ "$(stat -c '%U:%G %a' "$directory")" = "$expected_owner 2775" ] ||
    fail "after a reinstallation the cache directory is $(stat -c '%U:%G %a' "$directory")"
  diff -r "$kept" "$directory" >/dev/null || fail "a reinstallation changed the cache directory: $(diff -r "$kept" "$directory")"

  # Removed: the programs and the bundle go, the user's data stays as it was.
  in_scratch --remove commandfilter || return 1
  [ "$(package_state)" = "deinstall ok config-files" ] || fail "after a remove the package is \"$(package_state)\""
  for name in usr/bin/faxbook usr/bin/addressbook-reader usr/lib/cups/filter/commandFilter \
    Library/Printers/TAVIK/Fax/Filter/commandFilter.app/Contents/Info.plist; do
    [ ! -e "$scratch/$name" ] || fail "a remove left /$name"
  done
  diff -r "$kept" "$directory" >/dev/null || fail "a remove changed the cache directory: $(diff -r "$kept" "$directory" 2>&1)"
  [ "$(stat -c '%U:%G %a' "$directory" 2>/dev/null)" = "$expected_owner 2775" ] ||
    fail "after a remove the cache directory is $(stat -c '%U:%G %a' "$directory" 2>&1)"

  # Purged: nothing of the package is left, only the scratch root's own database.
  in_scratch --purge commandfilter || return 1
  [ -z "$(package_state)" ] || [ "$(package_state)" = "unknown ok not-installed" ] ||
    fail "after a purge the package is \"$(package_state)\""
  local left
  left=$(cd "$scratch" && find . -mindepth 1 ! -path ./var ! -path ./var/lib ! -path './var/lib/dpkg' ! -path './var/lib/dpkg/*')
  [ -z "$left" ] || fail "a purge left behind: $(tr '\n' ' ' <<<"$left")"

  # Installed again and purged at once (no remove first): nothing is left either.
  in_scratch --install "$deb" || return 1
  printf 'a data file' >"$directory/ABData.data"
  in_scratch --purge commandfilter || return 1
  left=$(cd "$scratch" && find . -mindepth 1 ! -path ./var ! -path ./var/lib ! -path './var/lib/dpkg' ! -path './var/lib/dpkg/*')
  [ -z "$left" ] || fail "a purge of the installed package left behind: $(tr '\n' ' ' <<<"$left")"
}
if [ "$(id -u)" -ne 0 ]; then
  echo "package test: the installation into a scratch root is skipped: it needs root (the postinst gives the cache directory its owner)"
else
  scratch_root_test || true
fi

if [ "$failures" -ne 0 ]; then
  echo "package test: $failures failures; listing:" >&2
  cat "$work/listing" >&2
  exit 1
fi
echo "package test: $(basename "$deb") holds $(wc -l <"$work/listing") entries, all as expected"
