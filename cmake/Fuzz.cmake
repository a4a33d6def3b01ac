# libFuzzer targets (clang only): every fuzz/*_fuzz.cpp becomes the executable fuzz/<name> of the build.
#
# The rooms are compiled with coverage instrumentation and AddressSanitizer + UndefinedBehaviorSanitizer,
# so whatever links them (the filter, the tests) is a sanitized program too; the fuzz targets link the
# libFuzzer driver. Configure a separate build directory with CC=clang CXX=clang++ -DFILTER_FUZZ=ON.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "FILTER_FUZZ needs clang (configure with CC=clang CXX=clang++), not ${CMAKE_CXX_COMPILER_ID}")
endif()

set(fuzz_sanitizers -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
foreach(room platform codec contacts state entry sync)
  target_compile_options(room_${room} PUBLIC -fsanitize=fuzzer-no-link ${fuzz_sanitizers})
  target_link_options(room_${room} PUBLIC -fsanitize=address,undefined)
endforeach()

file(GLOB fuzz_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*_fuzz.cpp)
set(FILTER_FUZZ_TARGETS "")
foreach(source ${fuzz_sources})
  get_filename_component(name ${source} NAME_WE)
  string(REGEX REPLACE "_fuzz$" "" name ${name})
  add_executable(fuzz_${name} ${source})
  target_include_directories(fuzz_${name} PRIVATE ${CMAKE_SOURCE_DIR}/fuzz ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(fuzz_${name} PRIVATE filtercore)
  target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer ${fuzz_sanitizers})
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  set_target_properties(fuzz_${name} PROPERTIES OUTPUT_NAME ${name} RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  list(APPEND FILTER_FUZZ_TARGETS fuzz_${name})
endforeach()

# The sync job's target checks the filter's messages with the rules the tests hold them to.
target_sources(fuzz_sync_job PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/message_rules.cpp)

# The payload decoder's target compiles the tools' codec with it, and the codec's zlib and libdeflate.
find_package(ZLIB REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
target_sources(fuzz_payload_codec PRIVATE ${CMAKE_SOURCE_DIR}/tools/book/payload_codec.cpp)
target_include_directories(fuzz_payload_codec PRIVATE ${CMAKE_SOURCE_DIR}/tools)
target_link_libraries(fuzz_payload_codec PRIVATE ZLIB::ZLIB PkgConfig::LIBDEFLATE)

# The contact file readers' targets compile the tools' readers and what they build on.
set(contact_reader_sources
  ${CMAKE_SOURCE_DIR}/tools/contact_import/contact_fields.cpp ${CMAKE_SOURCE_DIR}/tools/book/fax_entries.cpp
  ${CMAKE_SOURCE_DIR}/tools/contact_import/source_file.cpp ${CMAKE_SOURCE_DIR}/tools/contact_import/text_encoding.cpp)
target_sources(fuzz_vcard PRIVATE ${contact_reader_sources} ${CMAKE_SOURCE_DIR}/tools/contact_import/vcard_lines.cpp
  ${CMAKE_SOURCE_DIR}/tools/contact_import/vcard_value.cpp ${CMAKE_SOURCE_DIR}/tools/contact_import/vcard_reader.cpp)
target_include_directories(fuzz_vcard PRIVATE ${CMAKE_SOURCE_DIR}/tools)
target_sources(fuzz_csv PRIVATE ${contact_reader_sources} ${CMAKE_SOURCE_DIR}/tools/contact_import/csv_table.cpp
  ${CMAKE_SOURCE_DIR}/tools/contact_import/csv_reader.cpp)
target_include_directories(fuzz_csv PRIVATE ${CMAKE_SOURCE_DIR}/tools)

# The directory entry mapping's target compiles the tools' mapping and the contact fields it builds on.
target_sources(fuzz_directory_entry PRIVATE ${contact_reader_sources}
  ${CMAKE_SOURCE_DIR}/tools/contact_import/directory_entry.cpp)
target_include_directories(fuzz_directory_entry PRIVATE ${CMAKE_SOURCE_DIR}/tools)

# The WebDAV response reader's target compiles the CardDAV client's reader with it.
target_sources(fuzz_multistatus PRIVATE ${CMAKE_SOURCE_DIR}/tools/carddav/multistatus.cpp)
target_include_directories(fuzz_multistatus PRIVATE ${CMAKE_SOURCE_DIR}/tools)

# `cmake --build <dir> --target fuzz` builds every fuzz target.
add_custom_target(fuzz DEPENDS ${FILTER_FUZZ_TARGETS})
