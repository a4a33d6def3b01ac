# Test binaries: one GoogleTest binary per room (label unit), one for the end-to-end tests (label e2e).
find_package(GTest REQUIRED)
include(GoogleTest)

file(GLOB test_support CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/*.cpp)
add_library(test_support STATIC ${test_support})
target_include_directories(test_support PUBLIC ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
target_link_libraries(test_support PUBLIC GTest::gtest room_platform room_codec)
target_compile_definitions(test_support PUBLIC
  TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
  TEST_BINARY_DIR="${CMAKE_BINARY_DIR}"
  # The filter as the stage target copies it under FILTER_ROOT, where user lp reaches it ("" without one).
  TEST_STAGED_FILTER="${FILTER_STAGED_PROGRAM}")

# filter_tests(name rooms...): the unit tests of tests/<name> and its folders, linked with the objects
# of the given rooms; filter_tests(name FOLDERS folders... LINK rooms...) those of tests/<folder> and
# its folders for each folder given.
function(filter_tests name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "FOLDERS;LINK")
  if(NOT arg_FOLDERS)
    set(arg_FOLDERS ${name})
    set(arg_LINK ${arg_UNPARSED_ARGUMENTS})
  endif()
  set(sources "")
  foreach(folder ${arg_FOLDERS})
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${folder}/*_test.cpp
         ${CMAKE_SOURCE_DIR}/tests/${folder}/*/*_test.cpp)
    list(APPEND sources ${found})
  endforeach()
  list(FILTER sources EXCLUDE REGEX ".*_e2e_test\\.cpp$")
  if(NOT sources)
    return()
  endif()
  add_executable(${name}_tests ${sources})
  target_link_libraries(${name}_tests PRIVATE ${arg_LINK} test_support GTest::gtest_main)
  gtest_discover_tests(${name}_tests PROPERTIES LABELS unit DISCOVERY_TIMEOUT 60)
endfunction()

filter_tests(platform room_platform)
filter_tests(codec room_codec room_platform)
filter_tests(contacts room_contacts room_platform)
filter_tests(state room_state room_platform)
# The entry and end-to-end tests run the filter and the tools on their fixed paths. Without a
# FILTER_ROOT those are the live system's, which no test may write: the tests are then left out.
if(NOT FILTER_ROOT)
  message(STATUS "FILTER_ROOT is empty: the entry and end-to-end tests, which use the fixed paths, "
                 "are left out (configure a staged root, as scripts/test.sh does, to run them)")
endif()
if(FILTER_ROOT)
  filter_tests(entry room_entry room_platform)
endif()
if(TARGET entry_tests)
  # The entry tests run the built filter, with its bundle and lock file staged under FILTER_ROOT.
  add_dependencies(entry_tests commandFilter stage)
endif()
filter_tests(sync room_sync room_codec room_state room_entry room_platform)
# The tools' own pieces: faxbook's library and the tools' shared rooms (tools/common, tools/book,
# tools/contact_import).
filter_tests(tools FOLDERS tools/common tools/book tools/contact_import tools/faxbook tools/addressbook-reader
             LINK faxbook_lib tool_common)
# The CardDAV client of "faxbook pull".
filter_tests(carddav FOLDERS tools/carddav LINK carddav tool_common)
# The directory client of "faxbook pull", against a private slapd.
filter_tests(ldap FOLDERS tools/ldap LINK ldap_client tool_common)

# End-to-end tests: the real filter, the real tools and a private cupsd.
file(GLOB_RECURSE e2e_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*_e2e_test.cpp)
if(e2e_sources AND FILTER_ROOT)
  add_executable(e2e_tests ${e2e_sources})
  target_link_libraries(e2e_tests PRIVATE filtercore test_support GTest::gtest_main)
  add_dependencies(e2e_tests commandFilter addressbook-reader faxbook stage)
  # Every end-to-end test uses the one staged root of this build (its state file, data file and
  # lock are compiled into the filter), so they run one at a time among themselves, beside the unit
  # tests; their cost puts them first in the schedule, since together they are the longest chain.
  # The tests that wait out the filter's 10-second lock deadline are labelled e2e-locktimeout (which
  # -L e2e matches too), so that a pass they add nothing to (the sanitizer pass) can leave them out.
  set(lock_timeout_tests "LockFaults.*:StateFileFaults.ChangedWhileTheFilterWaitsForTheLock")
  set(e2e_properties RESOURCE_LOCK filter_staged_root COST 1000)
  gtest_discover_tests(e2e_tests TEST_FILTER "-${lock_timeout_tests}"
                       PROPERTIES LABELS e2e ${e2e_properties} DISCOVERY_TIMEOUT 60)
  gtest_discover_tests(e2e_tests TEST_FILTER "${lock_timeout_tests}"
                       PROPERTIES LABELS e2e-locktimeout ${e2e_properties} DISCOVERY_TIMEOUT 60)
endif()

# The demonstration as an ordinary user runs it, from a copy of the checkout with a build of its own.
add_test(NAME demo_as_ordinary_user COMMAND bash ${CMAKE_SOURCE_DIR}/tests/scripts/demo_test.sh ${CMAKE_SOURCE_DIR})
set_tests_properties(demo_as_ordinary_user PROPERTIES LABELS demo TIMEOUT 900 SKIP_RETURN_CODE 77)
