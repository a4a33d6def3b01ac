# The Debian package: `cpack -G DEB` in the build directory makes commandfilter_VERSION_ARCH.deb from the
# installation rules of cmake/Install.cmake (the filter in ServerBin/filter, the bundle with its strings
# tables and lock file, the tools, the manual pages, the sample PPD, the sample configuration of
# 'faxbook update' (a conffile) with its systemd timer and service (installed, not enabled), the
# copyright file, the changelog and lintian's overrides for the bundle's fixed path under /Library). The shared cache directory is
# not in it: the postinst makes it and a purge removes it with what the filter and the tools left there,
# while a plain remove keeps the user's data (packaging/postinst.in, packaging/postrm.in).
#
# A build whose FILTER_ROOT is set has every fixed path compiled under that directory, so its filter
# would not find the installed files: cpack refuses such a build unless FILTER_PACKAGE_ANY_ROOT=1 is in
# the environment (the package test sets it, to check the layout without a second build).

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "commandfilter")
set(CPACK_PACKAGE_VENDOR "Tavik")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
# The maintainer's address (the Maintainer field), also named in packaging/copyright and packaging/changelog.
set(CPACK_PACKAGE_CONTACT "commandFilter maintainers <commandfilter@tavik.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "CUPS command filter that copies address books into fax queues' PPDs")
# The extended description, in lines of under 80 columns as Debian's tools show it.
set(CPACK_PACKAGE_DESCRIPTION
    "For a command job whose first directive is SyncContacts, the filter copies
the address book that the companion tool prepared into the fax queue's PPD,
in two alternating keyword sets, so that a sync that stops early never spoils
the last complete copy. faxbook prepares the address book, registers queues,
runs and follows syncs, cancels them and shows what a queue's PPD holds;
addressbook-reader reads the address book back out of a queue's PPD.")
# The filter's bundle and cache directory have absolute destinations: install into the staging
# directory through DESTDIR, never into the live system, with /usr as the prefix of the rest.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX "/usr")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "net")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# The libraries the programs link come from dpkg-shlibdeps (package dpkg-dev); the scheduler, which
# runs the filter but is linked by nothing, is recommended by hand.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "cups-daemon")

# One package of every component but the cache directory, which the maintainer scripts own (with
# debian_package, the lintian overrides that a plain installation leaves out): the
# postinst makes it with its group on the machine it is installed on (packaging/cache-directory.sh,
# put into packaging/postinst.in whole), the postrm removes it on purge.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL Unspecified debian_package)
file(READ ${CMAKE_SOURCE_DIR}/packaging/cache-directory.sh CACHE_DIRECTORY_FUNCTIONS)
set(CACHE_DIRECTORY "/${FILTER_CACHE_SUFFIX}")
set(CUPS_FILES_CONF "${FILTER_CUPS_FILES_CONF}")
set(ADMIN_GROUP_DEFAULT "${FILTER_ADMIN_GROUP_DEFAULT}")
configure_file(${CMAKE_SOURCE_DIR}/packaging/postinst.in ${CMAKE_BINARY_DIR}/debian/postinst @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/packaging/postrm.in ${CMAKE_BINARY_DIR}/debian/postrm @ONLY)
# The configuration of 'faxbook update' is the administrator's: a conffile, which an upgrade does
# not overwrite once changed and a purge removes.
file(WRITE ${CMAKE_BINARY_DIR}/debian/conffiles "${FILTER_SYSCONFDIR}/faxbook/faxbook.conf\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    "${CMAKE_BINARY_DIR}/debian/postinst;${CMAKE_BINARY_DIR}/debian/postrm;${CMAKE_BINARY_DIR}/debian/conffiles")
# The maintainer scripts 0755 and the other control files 0644, whatever the source tree's modes.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Read by cpack before it packages.
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/PackageCheck.cmake @ONLY CONTENT [=[
# Refuses a build whose fixed paths lie under a FILTER_ROOT (written by cmake/Package.cmake).
if(NOT "@FILTER_ROOT@" STREQUAL "" AND NOT "$ENV{FILTER_PACKAGE_ANY_ROOT}" STREQUAL "1")
  message(FATAL_ERROR "this build has FILTER_ROOT=@FILTER_ROOT@, so its filter and tools look for their "
                      "files there, not at the installed paths. Package a build configured with "
                      "-DFILTER_ROOT= (empty), or set FILTER_PACKAGE_ANY_ROOT=1 to package this one anyway.")
endif()
]=])
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/PackageCheck.cmake)

include(CPack)

# The package test: builds the package and checks its file list, modes, owners and control fields, then
# installs, uses, removes and purges it in a scratch root.
find_program(DPKG_DEB_PROGRAM dpkg-deb)
if(BUILD_TESTING AND DPKG_DEB_PROGRAM AND TARGET commandFilter)
  add_test(NAME package_deb
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/packaging/package_test.sh ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR})
  set_tests_properties(package_deb PROPERTIES LABELS package TIMEOUT 300)
endif()
