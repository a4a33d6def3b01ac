# Installation at the real paths (cmake --install, and the packages cpack makes from the same rules):
# the filter into the scheduler's filter directory, its bundle with the strings tables and the lock
# file, the shared cache directory, the tools, the manual pages, the PPD and the copyright file and
# changelog under the install prefix (GNUInstallDirs: bin, share/man, share). DESTDIR is honoured
# throughout.

include(GNUInstallDirs)

# A build with a FILTER_ROOT looks for its files under that root, not at the installed paths: it is
# not installed unless asked for (cpack's own check lets a package test through the same way).
install(CODE "if(NOT \"${FILTER_ROOT}\" STREQUAL \"\" AND NOT \"\$ENV{FILTER_INSTALL_ANY_ROOT}\" STREQUAL \"1\"
   AND NOT \"\$ENV{FILTER_PACKAGE_ANY_ROOT}\" STREQUAL \"1\")
  message(FATAL_ERROR \"this build has FILTER_ROOT=${FILTER_ROOT}, so its filter and tools look for their files \"
                      \"there, not at the installed paths. Install a build configured with -DFILTER_ROOT= \"
                      \"(empty), or set FILTER_INSTALL_ANY_ROOT=1 to install this one anyway.\")
endif()")

set(install_bundle "/${FILTER_BUNDLE_SUFFIX}")
set(install_cache "/${FILTER_CACHE_SUFFIX}")
set(install_file_mode OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
set(install_exec_mode OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# Directories made on the way are 0755, whatever the umask, so user lp can reach every file.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${install_exec_mode})

# The filter: root-owned and not writable by others, as the scheduler requires.
install(TARGETS commandFilter RUNTIME DESTINATION ${FILTER_CUPS_SERVERBIN}/filter PERMISSIONS ${install_exec_mode})
# install_strip_notes(PATH): a stripped installation (cmake --install --strip, the package) also drops
# the compiler's notes from the program installed at PATH (which may name ${CMAKE_INSTALL_PREFIX}, read
# when installing), as Debian strips programs: the .comment section of compiler versions and the
# .note section (not the build ID's .note.gnu.build-id).
function(install_strip_notes path)
  if(NOT CMAKE_STRIP)
    return()
  endif()
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note \"\$ENV{DESTDIR}${path}\"
                  RESULT_VARIABLE strip_result)
  if(NOT strip_result EQUAL 0)
    message(FATAL_ERROR \"cannot strip the notes of \$ENV{DESTDIR}${path}\")
  endif()
endif()")
endfunction()
install_strip_notes("${FILTER_CUPS_SERVERBIN}/filter/$<TARGET_FILE_NAME:commandFilter>")

# The bundle.
install(FILES ${CMAKE_BINARY_DIR}/bundle/Info.plist DESTINATION ${install_bundle}/Contents
        PERMISSIONS ${install_file_mode})
install(FILES ${CMAKE_SOURCE_DIR}/resources/commandFilterKey1.plist DESTINATION ${install_bundle}/Contents/Resources
        PERMISSIONS ${install_file_mode})
file(GLOB install_languages LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/*.lproj)
foreach(language_dir ${install_languages})
  get_filename_component(language ${language_dir} NAME)
  install(FILES ${language_dir}/Localizable.strings DESTINATION ${install_bundle}/Contents/Resources/${language}
          PERMISSIONS ${install_file_mode})
endforeach()

# The cache directory shared with the companion application, with the sharing model's mode 2775,
# which install(DIRECTORY) cannot express. Installed into the live system it is also given to
# root:GROUP (packaging/cache-directory.sh); into a DESTDIR it stays root's. Its component
# (cache_directory) is left out of the Debian package, whose postinst makes the directory
# (cmake/Package.cmake).
set(install_cache_script ${CMAKE_SOURCE_DIR}/packaging/cache-directory.sh)
install(DIRECTORY DESTINATION ${install_cache} DIRECTORY_PERMISSIONS ${install_exec_mode} COMPONENT cache_directory)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/InstallCacheDirectory.cmake @ONLY CONTENT [=[
# Gives the installed cache directory the sharing model's owner, group and mode (written by
# cmake/Install.cmake).
if("$ENV{DESTDIR}" STREQUAL "")
  execute_process(COMMAND sh -c ". \"$1\" && make_cache_directory \"$2\" \"$3\" \"$4\"" sh
                          "@install_cache_script@" "@install_cache@" "@FILTER_CUPS_FILES_CONF@"
                          "@FILTER_ADMIN_GROUP_DEFAULT@"
                  RESULT_VARIABLE cache_result)
else()
  execute_process(COMMAND chmod 2775 "$ENV{DESTDIR}@install_cache@" RESULT_VARIABLE cache_result)
endif()
if(NOT cache_result EQUAL 0)
  message(FATAL_ERROR "cannot give $ENV{DESTDIR}@install_cache@ its owner, group and mode 2775")
endif()
]=])
install(SCRIPT ${CMAKE_BINARY_DIR}/InstallCacheDirectory.cmake COMPONENT cache_directory)

# The tools: every executable that tools/<name> builds.
install(TARGETS ${FILTER_TOOLS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} PERMISSIONS ${install_exec_mode})
foreach(tool ${FILTER_TOOLS})
  install_strip_notes("\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${tool}>")
endforeach()
# faxbook-net, which faxbook runs (FILTER_FAXBOOK_NET_PROGRAM names this path).
install(TARGETS faxbook-net RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/faxbook PERMISSIONS ${install_exec_mode})
install_strip_notes("\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBEXECDIR}/faxbook/$<TARGET_FILE_NAME:faxbook-net>")

# A PPD for fax queues served by the filter, where CUPS looks for drivers.
set(install_ppd_dir ${CMAKE_INSTALL_DATADIR}/ppd/tavik)
install(FILES ${CMAKE_SOURCE_DIR}/resources/fax.ppd DESTINATION ${install_ppd_dir} PERMISSIONS ${install_file_mode})

# The copyright file (machine-readable, packaging/copyright) and the changelog (packaging/changelog, in
# Debian's format, compressed as Debian installs a native package's changelog: gzip -9n, no name or
# time stamp in it, so that the same changelog makes the same file).
set(install_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/commandfilter)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright DESTINATION ${install_doc_dir} PERMISSIONS ${install_file_mode})
find_program(GZIP_PROGRAM gzip REQUIRED)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/doc/changelog.gz
                   COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/packaging/changelog ${CMAKE_BINARY_DIR}/doc/changelog
                   COMMAND ${GZIP_PROGRAM} -9nf ${CMAKE_BINARY_DIR}/doc/changelog
                   DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog
                   COMMENT "Compressing the changelog" VERBATIM)
add_custom_target(changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/doc/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/doc/changelog.gz DESTINATION ${install_doc_dir} PERMISSIONS ${install_file_mode})

# lintian's overrides (packaging/lintian-overrides, each with its reason): only for the Debian package
# (cmake/Package.cmake names this component), so a plain installation leaves them out.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME commandfilter PERMISSIONS ${install_file_mode} COMPONENT debian_package EXCLUDE_FROM_ALL)

# The tools' manual pages (docs/faxbook.1, docs/addressbook-reader.1), compressed as Debian installs
# manual pages. Their FILES sections name the paths of an installation with the prefix /usr (the
# package's), so that the pages read from the source tree name real paths. An installation whose
# paths differ (cmake --install --prefix /usr/local, or other fixed paths in cmake/FixedPaths.cmake)
# gets pages naming its own paths: the page's path is replaced by the installation's where the two
# differ. The prefix is known only when installing, so that is when the pages are filled in.
set(install_man_pages faxbook addressbook-reader)
# What the pages in docs/ name.
set(man_page_cache_directory "/Library/Caches/Tavik/Fax/SyncContacts")
set(man_page_bundle_directory "/Library/Printers/TAVIK/Fax/Filter/commandFilter.app")
set(man_page_ppd_file "/usr/share/ppd/tavik/fax.ppd")
set(man_page_libexec_directory "/usr/libexec/faxbook")
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/InstallManPage.cmake @ONLY CONTENT [=[
# Installs the tools' manual pages with this installation's paths in their FILES sections (written
# by cmake/Install.cmake).
if(IS_ABSOLUTE "@install_ppd_dir@")
  set(ppd_dir "@install_ppd_dir@")
else()
  set(ppd_dir "${CMAKE_INSTALL_PREFIX}/@install_ppd_dir@")
endif()
if(IS_ABSOLUTE "@CMAKE_INSTALL_LIBEXECDIR@")
  set(libexec_dir "@CMAKE_INSTALL_LIBEXECDIR@/faxbook")
else()
  set(libexec_dir "${CMAKE_INSTALL_PREFIX}/@CMAKE_INSTALL_LIBEXECDIR@/faxbook")
endif()
# Pairs of the path a page names and the path of this installation.
set(paths "@man_page_cache_directory@" "/@FILTER_CACHE_SUFFIX@"
          "@man_page_bundle_directory@" "/@FILTER_BUNDLE_SUFFIX@"
          "@man_page_ppd_file@" "${ppd_dir}/fax.ppd"
          "@man_page_libexec_directory@" "${libexec_dir}")
if(IS_ABSOLUTE "@CMAKE_INSTALL_MANDIR@")
  set(man_dir "@CMAKE_INSTALL_MANDIR@/man1")
else()
  set(man_dir "${CMAKE_INSTALL_PREFIX}/@CMAKE_INSTALL_MANDIR@/man1")
endif()
file(MAKE_DIRECTORY "@CMAKE_BINARY_DIR@/man")
foreach(name @install_man_pages@)
  set(page "@CMAKE_BINARY_DIR@/man/${name}.1")
  file(READ "@CMAKE_SOURCE_DIR@/docs/${name}.1" text)
  set(pairs ${paths})
  while(pairs)
    list(POP_FRONT pairs named installed)
    if(NOT named STREQUAL installed)
      string(REPLACE "${named}" "${installed}" text "${text}")
    endif()
  endwhile()
  file(WRITE "${page}" "${text}")
  execute_process(COMMAND "@GZIP_PROGRAM@" -9nf "${page}" RESULT_VARIABLE gzip_result)
  if(NOT gzip_result EQUAL 0)
    message(FATAL_ERROR "cannot compress ${page}")
  endif()
  file(INSTALL "${page}.gz" DESTINATION "${man_dir}" PERMISSIONS @install_file_mode@)
endforeach()
]=])
install(SCRIPT ${CMAKE_BINARY_DIR}/InstallManPage.cmake)

# The configuration of 'faxbook update' (packaging/faxbook.conf, every line a comment) at the path
# the tool reads by default; a conffile of the Debian package (cmake/Package.cmake).
install(FILES ${CMAKE_SOURCE_DIR}/packaging/faxbook.conf DESTINATION ${FILTER_SYSCONFDIR}/faxbook
        PERMISSIONS ${install_file_mode})

# The timer that runs 'faxbook update' hourly and its service (packaging/systemd), in systemd's unit
# directory, installed, not enabled ('systemctl enable --now faxbook-update.timer'). The service
# names the faxbook and the cache directory of an installation with the prefix /usr (the package's);
# another installation gets its own, filled in when installing, as the manual pages are.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_get_variable(systemd_unit_dir systemd systemdsystemunitdir)
endif()
if(NOT systemd_unit_dir)
  set(systemd_unit_dir "/lib/systemd/system")
endif()
set(FILTER_SYSTEMD_UNIT_DIR "${systemd_unit_dir}" CACHE PATH "systemd's directory of system units")
set(unit_faxbook "/usr/bin/faxbook")
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/InstallSystemdUnits.cmake @ONLY CONTENT [=[
# Installs the timer and the service of 'faxbook update' with this installation's paths (written by
# cmake/Install.cmake).
if(IS_ABSOLUTE "@CMAKE_INSTALL_BINDIR@")
  set(faxbook "@CMAKE_INSTALL_BINDIR@/faxbook")
else()
  set(faxbook "${CMAKE_INSTALL_PREFIX}/@CMAKE_INSTALL_BINDIR@/faxbook")
endif()
file(MAKE_DIRECTORY "@CMAKE_BINARY_DIR@/systemd")
foreach(name faxbook-update.service faxbook-update.timer)
  file(READ "@CMAKE_SOURCE_DIR@/packaging/systemd/${name}" text)
  string(REPLACE "@unit_faxbook@" "${faxbook}" text "${text}")
  string(REPLACE "@man_page_cache_directory@" "/@FILTER_CACHE_SUFFIX@" text "${text}")
  file(WRITE "@CMAKE_BINARY_DIR@/systemd/${name}" "${text}")
  file(INSTALL "@CMAKE_BINARY_DIR@/systemd/${name}" DESTINATION "@FILTER_SYSTEMD_UNIT_DIR@"
       PERMISSIONS @install_file_mode@)
endforeach()
]=])
install(SCRIPT ${CMAKE_BINARY_DIR}/InstallSystemdUnits.cmake)
