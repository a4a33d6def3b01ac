# The fixed directories of the installed system, defined once for the build, the staging, the
# installation and (through the generated build_settings.h) the code. Each is relative to the root
# of the file system, or to FILTER_ROOT when that is set (the stage target lays them out there).

# The filter's bundle (Info.plist, the strings tables and the lock file).
set(FILTER_BUNDLE_SUFFIX "Library/Printers/TAVIK/Fax/Filter/commandFilter.app")
# The cache directory shared with the companion application (the data file and the state file).
set(FILTER_CACHE_SUFFIX "Library/Caches/Tavik/Fax/SyncContacts")

# The scheduler's file settings, whose SystemGroup names its administrators' groups: the group of
# the cache directory, whose members may change a queue's address book, is the first of them that
# exists other than root's (packaging/cache-directory.sh, tools/faxbook/administrators.h). It is the
# scheduler's file, never put under FILTER_ROOT.
set(FILTER_CUPS_FILES_CONF "/etc/cups/cups-files.conf")
# That group when SystemGroup is not set or names none such: Debian's administrators of printing.
set(FILTER_ADMIN_GROUP_DEFAULT "lpadmin")
# The cache directory's mode: setgid (new files take the directory's group) and group-writable,
# so members replace each other's files; readable and reachable, not writable, by everyone else.
set(FILTER_CACHE_MODE "2775")
if(NOT CMAKE_SCRIPT_MODE_FILE)
  # The scheduler's ServerBin, where CUPS looks for filters in ServerBin/filter (an absolute path).
  set(FILTER_CUPS_SERVERBIN "" CACHE PATH "CUPS ServerBin directory (empty: ask cups-config, else /usr/lib/cups)")
  if(NOT FILTER_CUPS_SERVERBIN)
    execute_process(COMMAND cups-config --serverbin OUTPUT_VARIABLE serverbin OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE serverbin_result ERROR_QUIET)
    if(serverbin_result EQUAL 0 AND IS_ABSOLUTE "${serverbin}")
      set(FILTER_CUPS_SERVERBIN "${serverbin}")
    else()
      set(FILTER_CUPS_SERVERBIN "/usr/lib/cups")
    endif()
  endif()
endif()

# The configuration of "faxbook update", one section per book (docs/faxbook.1), in faxbook's
# directory under the installation's sysconfdir: /etc, as the package installs it, unless the build
# names another (-DFILTER_SYSCONFDIR=/usr/local/etc). Never put under FILTER_ROOT: the tests name
# their own file with --config.
if(NOT CMAKE_SCRIPT_MODE_FILE)
  set(FILTER_SYSCONFDIR "/etc" CACHE PATH "sysconfdir of faxbook's configuration (an absolute path)")
else()
  set(FILTER_SYSCONFDIR "/etc")
endif()
set(FILTER_UPDATE_CONFIG "${FILTER_SYSCONFDIR}/faxbook/faxbook.conf")
