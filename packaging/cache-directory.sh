# The shared cache directory laid out by the sharing model (sourced by the stage target, the
# installation and the package's postinst; POSIX sh).
#
# A queue's address book is changed only by the scheduler's administrators, so the directory that
# holds the data file and the state file is root:GROUP with mode 2775: setgid, so every file made
# in it takes the group; group-writable, so members replace each other's files; readable and
# reachable, not writable, by everyone else (user lp, as whom the filter runs, included). GROUP is
# the first name of the last SystemGroup line of the scheduler's cups-files.conf that is a group of
# this system other than root's, else the default (lpadmin): the rule of
# tools/faxbook/administrators.h, by which faxbook checks membership.

# cache_directory_group CONF DEFAULT: prints the group by that rule.
cache_directory_group() {
  _cdg_names=$(awk '{ sub(/#.*/, "") } tolower($1) == "systemgroup" { $1 = ""; line = $0 } END { print line }' \
    "$1" 2>/dev/null | tr ",\"'" '   ')
  for _cdg_name in $_cdg_names; do
    _cdg_gid=$(getent group "$_cdg_name" | cut -d: -f3)
    if [ -n "$_cdg_gid" ] && [ "$_cdg_gid" != 0 ]; then
      echo "$_cdg_name"
      return 0
    fi
  done
  echo "$2"
}

# make_cache_directory DIRECTORY CONF DEFAULT [create-group]: makes DIRECTORY (and its missing
# parents, 0755) and gives it the model's owner, group and mode. As root it becomes root:GROUP
# (GROUP made a system group first when it is missing and create-group is given, as the scheduler's
# package makes lpadmin; otherwise it stays root's group, and only root may change the book). As
# another user, who cannot give a directory away, it stays that user's, with GROUP when the user is
# a member and the user's own group otherwise: the user who staged it is its administrator. Mode
# 2775 in every case. Returns non-zero, with a message, when the directory cannot be made or
# given its mode.
make_cache_directory() {
  _mcd_dir=$1
  _mcd_group=$(cache_directory_group "$2" "$3")
  if ! (umask 022 && mkdir -p "$_mcd_dir"); then
    echo "cannot make the cache directory $_mcd_dir" >&2
    return 1
  fi
  if [ "$(id -u)" = 0 ]; then
    if ! getent group "$_mcd_group" >/dev/null && [ "${4:-}" = create-group ]; then
      if command -v addgroup >/dev/null 2>&1; then
        addgroup --quiet --system "$_mcd_group" || true
      elif command -v groupadd >/dev/null 2>&1; then
        groupadd --system "$_mcd_group" || true
      fi
    fi
    if getent group "$_mcd_group" >/dev/null; then
      chown "root:$_mcd_group" "$_mcd_dir" || return 1
    else
      chown root:root "$_mcd_dir" || return 1
      echo "note: there is no group $_mcd_group, so only root may change the address book in $_mcd_dir" >&2
    fi
  else
    chgrp "$_mcd_group" "$_mcd_dir" 2>/dev/null || true
  fi
  if ! chmod 2775 "$_mcd_dir"; then
    echo "cannot give $_mcd_dir mode 2775" >&2
    return 1
  fi
}
