#!/usr/bin/env bash
# A private CUPS scheduler in a directory of its own, for trying the filter without touching the
# machine's own printing system. Works as root (filters then run as user lp) and as a normal user.
#
#   private-cupsd.sh start BASE                 make BASE, configure and start cupsd, wait until it answers
#   private-cupsd.sh stop BASE                  stop the cupsd started for BASE (and nothing else)
#   private-cupsd.sh env BASE                   print the shell lines that point clients at it
#   private-cupsd.sh install-filter BASE PROGRAM [NAME]
#                                               copy PROGRAM into its filter directory (default NAME commandFilter)
#
# BASE holds everything: etc/ (ServerRoot, with ppd/QUEUE.ppd of each queue), bin/ (ServerBin with
# filter/), spool/, log/, cups.sock and cupsd.pid. BASE must be an absolute path short enough for a
# socket path (under 100 bytes); keep it under /tmp. Clients need CUPS_SERVER=BASE/cups.sock and
# CUPS_SERVERROOT=BASE/etc (see "env").
set -euo pipefail

cupsd=/usr/sbin/cupsd
cups_exec=/usr/lib/cups/daemon/cups-exec

die() { echo "private-cupsd: $*" >&2; exit 1; }

usage() {
  sed -n '5,9p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

# check_base BASE: BASE must be absolute and short enough for the socket path.
check_base() {
  case "$1" in
    /*) ;;
    *) die "BASE must be an absolute path, not \"$1\"" ;;
  esac
  [ ${#1} -lt 90 ] || die "BASE is too long for a socket path: $1"
}

# pid_of BASE: the PID of the cupsd started for BASE when it still runs, else nothing.
pid_of() {
  local base=$1 pid
  [ -f "$base/cupsd.pid" ] || return 0
  pid=$(cat "$base/cupsd.pid")
  [[ "$pid" =~ ^[0-9]+$ ]] || return 0
  # Only a live cupsd whose command line names this BASE counts: a reused PID is left alone.
  [ -r "/proc/$pid/cmdline" ] || return 0
  grep -q "Z" <(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null) && return 0
  tr '\0' ' ' <"/proc/$pid/cmdline" | grep -qF -- "-c $base/etc/cupsd.conf" || return 0
  echo "$pid"
}

# answers BASE: whether the scheduler of BASE answers.
answers() {
  CUPS_SERVER="$1/cups.sock" CUPS_SERVERROOT="$1/etc" LC_ALL=C lpstat -r 2>/dev/null | grep -q "scheduler is running"
}

write_configuration() {
  local base=$1 identity
  local directory
  for directory in "" etc etc/ppd bin bin/filter bin/daemon bin/backend spool spool/tmp log cache state; do
    mkdir -p "$base/$directory"
    chmod 0755 "$base/$directory"
  done
  ln -sf "$cups_exec" "$base/bin/daemon/cups-exec"
  if [ "$(id -u)" -eq 0 ]; then
    # cupsd refuses User root and wants Group and SystemGroup to differ; filters run as lp.
    identity=$'User lp\nGroup lp\nSystemGroup root'
  else
    identity="SystemGroup $(id -gn)"
  fi
  cat >"$base/etc/cupsd.conf" <<CONF
Listen $base/cups.sock
Browsing No
WebInterface No
DefaultAuthType None
JobKillDelay 5
LogLevel warn
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
    Allow all
  </Limit>
</Policy>
CONF
  cat >"$base/etc/cups-files.conf" <<CONF
$identity
ServerRoot $base/etc
ServerBin $base/bin
DataDir /usr/share/cups
RequestRoot $base/spool
TempDir $base/spool/tmp
StateDir $base/state
CacheDir $base/cache
Printcap $base/etc/printcap
AccessLog $base/log/access_log
ErrorLog $base/log/error_log
PageLog $base/log/page_log
FileDevice Yes
CONF
}

start() {
  local base=$1 pid
  check_base "$base"
  [ -x "$cupsd" ] && [ -x "$cups_exec" ] || die "cupsd is not installed (packages cups-daemon and cups-client)"
  [ -z "$(pid_of "$base")" ] || die "a cupsd already runs for $base"
  write_configuration "$base"
  "$cupsd" -t -c "$base/etc/cupsd.conf" -s "$base/etc/cups-files.conf" >"$base/log/cupsd-check.out" 2>&1 ||
    die "cupsd refused the configuration: $(cat "$base/log/cupsd-check.out")"
  "$cupsd" -f -c "$base/etc/cupsd.conf" -s "$base/etc/cups-files.conf" </dev/null >"$base/log/cupsd.out" 2>&1 &
  pid=$!
  echo "$pid" >"$base/cupsd.pid"
  for _ in $(seq 1 300); do
    if answers "$base"; then
      echo "private-cupsd: cupsd $pid answers on $base/cups.sock"
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || die "cupsd ended at start: $(cat "$base/log/cupsd.out" "$base/log/error_log" 2>/dev/null)"
    sleep 0.1
  done
  stop "$base"
  die "cupsd did not answer within 30 s"
}

stop() {
  local base=$1 pid
  check_base "$base"
  pid=$(pid_of "$base")
  if [ -z "$pid" ]; then
    rm -f "$base/cupsd.pid"
    return 0
  fi
  kill -TERM "$pid" 2>/dev/null || true
  for _ in $(seq 1 150); do
    [ -n "$(pid_of "$base")" ] || break
    sleep 0.1
  done
  if [ -n "$(pid_of "$base")" ]; then
    kill -KILL "$pid" 2>/dev/null || true
  fi
  # The scheduler's parent reaps it; a shell that started it in the background waits here.
  wait "$pid" 2>/dev/null || true
  rm -f "$base/cupsd.pid"
  echo "private-cupsd: stopped cupsd $pid"
}

install_filter() {
  local base=$1 program=$2 name=${3:-commandFilter}
  check_base "$base"
  [ -f "$program" ] || die "no program $program"
  [ -d "$base/bin/filter" ] || die "$base is not a private cupsd's directory (run start first)"
  # Through a temporary name, so a running filter is never overwritten in place.
  cp "$program" "$base/bin/filter/.$name.new"
  # As root the scheduler runs only root-owned filters that no one else can write.
  [ "$(id -u)" -ne 0 ] || chown root:root "$base/bin/filter/.$name.new"
  chmod 0755 "$base/bin/filter/.$name.new"
  mv -f "$base/bin/filter/.$name.new" "$base/bin/filter/$name"
}

[ $# -ge 2 ] || usage
command=$1
base=${2%/}
case "$command" in
  start) start "$base" ;;
  stop) stop "$base" ;;
  env)
    check_base "$base"
    printf 'export CUPS_SERVER=%q\nexport CUPS_SERVERROOT=%q\n' "$base/cups.sock" "$base/etc"
    ;;
  install-filter)
    [ $# -ge 3 ] || usage
    install_filter "$base" "$3" "${4:-}"
    ;;
  *) usage ;;
esac
