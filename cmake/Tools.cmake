# Command-line tools beside the filter: each folder tools/<name> builds the executable <name> in the build directory.
# Three rooms serve several tools, together the library tool_common: tools/common what every tool shares
# (the command-line parser, the exit statuses, --version), tools/book the address book's formats (the
# payload codec and its document, the data-file writer, the book read back out of a queue's PPD, the
# line estimate) and tools/contact_import the contact files' readers (vCard, CSV, character sets, the
# contact fields). A tool's sources other than main.cpp make the library <name>_lib, which the
# executable and the tools' unit tests link; a tool of main.cpp alone has no library.
# FILTER_TOOLS lists the executables, for installing them.
file(GLOB tool_common_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/common/*.cpp
     ${CMAKE_SOURCE_DIR}/tools/book/*.cpp ${CMAKE_SOURCE_DIR}/tools/contact_import/*.cpp)
add_library(tool_common STATIC ${tool_common_sources})
target_include_directories(tool_common PUBLIC ${CMAKE_SOURCE_DIR}/tools)
target_link_libraries(tool_common PUBLIC filtercore cups_lib)
# Only the payload codec uses zlib (to read books) and libdeflate (to write them): the tools link
# them, the filter does not.
find_package(ZLIB REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
target_link_libraries(tool_common PRIVATE ZLIB::ZLIB PkgConfig::LIBDEFLATE)

# tools/carddav, the CardDAV client of "faxbook pull": the only code that links libcurl; it reads
# the servers' WebDAV answers with the platform's XML reader (expat), as the filter its state file.
find_package(CURL REQUIRED)
file(GLOB carddav_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/carddav/*.cpp)
add_library(carddav STATIC ${carddav_sources})
target_link_libraries(carddav PUBLIC tool_common PRIVATE CURL::libcurl)

set(FILTER_TOOLS "")

file(GLOB tool_dirs CONFIGURE_DEPENDS LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/tools/*)
foreach(dir ${tool_dirs})
  get_filename_component(tool ${dir} NAME)
  if(IS_DIRECTORY ${dir} AND NOT tool STREQUAL "common" AND EXISTS ${dir}/main.cpp)
    file(GLOB tool_sources CONFIGURE_DEPENDS ${dir}/*.cpp)
    list(REMOVE_ITEM tool_sources ${dir}/main.cpp)
    add_executable(${tool} ${dir}/main.cpp)
    if(tool_sources)
      add_library(${tool}_lib STATIC ${tool_sources})
      target_link_libraries(${tool}_lib PUBLIC tool_common)
      target_link_libraries(${tool} PRIVATE ${tool}_lib)
    else()
      target_link_libraries(${tool} PRIVATE tool_common)
    endif()
    set_target_properties(${tool} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
    list(APPEND FILTER_TOOLS ${tool})
  endif()
endforeach()
target_link_libraries(faxbook_lib PUBLIC carddav)
# faxbook-net (tools/faxbook/net): the commands of faxbook that talk to the scheduler or to servers,
# which faxbook runs in its place (faxbook/net_program.h). Only faxbook-net loads libcups, libcurl
# and libldap: faxbook is linked --as-needed, so that its own commands (prepare, status, cancel,
# allow) start without them.
add_executable(faxbook-net ${CMAKE_SOURCE_DIR}/tools/faxbook/net/main.cpp)
target_link_libraries(faxbook-net PRIVATE faxbook_lib)
set_target_properties(faxbook-net PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
target_link_options(faxbook PRIVATE -Wl,--as-needed)
add_dependencies(faxbook faxbook-net)

# tools/ldap, the directory client of "faxbook pull": the only code that links libldap (OpenLDAP's
# client library, with its lber).
find_package(PkgConfig REQUIRED)
pkg_check_modules(LDAP REQUIRED IMPORTED_TARGET ldap)
file(GLOB ldap_client_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/ldap/*.cpp)
add_library(ldap_client STATIC ${ldap_client_sources})
target_link_libraries(ldap_client PUBLIC tool_common PRIVATE PkgConfig::LDAP)
target_link_libraries(faxbook_lib PUBLIC ldap_client)
