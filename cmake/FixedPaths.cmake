# The fixed directories of the installed system, defined once for the build, the staging, the
# installation and (through the generated build_settings.h) the code. Each is relative to the root
# of the file system, or to FILTER_ROOT when that is set.

# The filter's bundle (Info.plist, the strings tables and the lock file).
set(FILTER_BUNDLE_SUFFIX "Library/Printers/TAVIK/Fax/Filter/commandFilter.app")
# The cache directory shared with the companion application (the data file and the state file).
set(FILTER_CACHE_SUFFIX "Library/Caches/Tavik/Fax/SyncContacts")
