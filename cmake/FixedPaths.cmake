# The fixed directories of the installed system, defined once for the build, the staging, the
# installation and (through the generated build_settings.h) the code. Each is relative to the root
# of the file system, or to FILTER_ROOT when that is set.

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
