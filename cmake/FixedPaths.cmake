# The fixed directories of the installed system, defined once for the build, the staging, the
# installation and (through the generated build_settings.h) the code. Each is relative to the root
# of the file system, or to FILTER_ROOT when that is set (the stage target lays them out there).

# The filter's bundle (Info.plist, the strings tables and the lock file).
set(FILTER_BUNDLE_SUFFIX "Library/Printers/TAVIK/Fax/Filter/commandFilter.app")
# The cache directory shared with the companion application (the data file and the state file).
set(FILTER_CACHE_SUFFIX "Library/Caches/Tavik/Fax/SyncContacts")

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
