# Installation at the real paths (cmake --install, and the packages cpack makes from the same rules):
# the filter into the scheduler's filter directory, its bundle with the strings tables and the lock
# file, the shared cache directory, the tools, the manual pages and the PPD under the install prefix
# (GNUInstallDirs: bin, share/man, share). DESTDIR is honoured throughout.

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

# A PPD for fax queues served by the filter, where CUPS looks for drivers.
set(install_ppd_dir ${CMAKE_INSTALL_DATADIR}/ppd/tavik)
install(FILES ${CMAKE_SOURCE_DIR}/resources/fax.ppd DESTINATION ${install_ppd_dir} PERMISSIONS ${install_file_mode})

# The tools' manual pages (docs/faxbook.1, docs/addressbook-reader.1), compressed as Debian installs
# manual pages. Their FILES sections name the installed paths, so they are filled in when they are
# installed: the prefix is known only then (cmake --install --prefix, or the /usr of the package).
set(install_man_pages faxbook addressbook-reader)
find_program(GZIP_PROGRAM gzip)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/InstallManPage.cmake @ONLY CONTENT [=[
# Fills in the FILES sections of the tools' manual pages and installs them (written by cmake/Install.cmake).
if(IS_ABSOLUTE "@install_ppd_dir@")
  set(ppd_dir "@install_ppd_dir@")
else()
  set(ppd_dir "${CMAKE_INSTALL_PREFIX}/@install_ppd_dir@")
endif()
set(FILTER_CACHE_DIRECTORY "/@FILTER_CACHE_SUFFIX@")
set(FILTER_BUNDLE_DIRECTORY "/@FILTER_BUNDLE_SUFFIX@")
set(FILTER_PPD_FILE "${ppd_dir}/fax.ppd")
if(IS_ABSOLUTE "@CMAKE_INSTALL_MANDIR@")
  set(man_dir "@CMAKE_INSTALL_MANDIR@/man1")
else()
  set(man_dir "${CMAKE_INSTALL_PREFIX}/@CMAKE_INSTALL_MANDIR@/man1")
endif()
foreach(name @install_man_pages@)
  set(page "@CMAKE_BINARY_DIR@/man/${name}.1")
  configure_file("@CMAKE_SOURCE_DIR@/docs/${name}.1" "${page}" @ONLY)
  if(NOT "@GZIP_PROGRAM@" STREQUAL "GZIP_PROGRAM-NOTFOUND")
    execute_process(COMMAND "@GZIP_PROGRAM@" -9nf "${page}" RESULT_VARIABLE gzip_result)
    if(NOT gzip_result EQUAL 0)
      message(FATAL_ERROR "cannot compress ${page}")
    endif()
    set(page "${page}.gz")
  endif()
  file(INSTALL "${page}" DESTINATION "${man_dir}" PERMISSIONS @install_file_mode@)
endforeach()
]=])
install(SCRIPT ${CMAKE_BINARY_DIR}/InstallManPage.cmake)
