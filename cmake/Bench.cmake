# Benchmarks (configure with -DFILTER_BENCH=ON; not part of the test run): every bench/*_bench.cpp
# becomes the executable bench/<name> of the build, linked with Google Benchmark and the rooms.
find_package(benchmark REQUIRED)

file(GLOB bench_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*_bench.cpp)
set(FILTER_BENCH_TARGETS "")
foreach(source ${bench_sources})
  get_filename_component(name ${source} NAME_WE)
  string(REGEX REPLACE "_bench$" "" name ${name})
  add_executable(bench_${name} ${source})
  target_link_libraries(bench_${name} PRIVATE filtercore benchmark::benchmark)
  set_target_properties(bench_${name} PROPERTIES OUTPUT_NAME ${name}_bench RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  list(APPEND FILTER_BENCH_TARGETS bench_${name})
endforeach()

# `cmake --build <dir> --target benchmarks` builds every benchmark.
add_custom_target(benchmarks DEPENDS ${FILTER_BENCH_TARGETS})

# The stand-in filter of the end-to-end benchmark: runs the real filter and logs its CPU time.
add_executable(filter_cpu_probe ${CMAKE_SOURCE_DIR}/bench/filter_cpu_probe.cpp)
set_target_properties(filter_cpu_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
add_dependencies(benchmarks filter_cpu_probe)

# The reference of the direct benchmark for the cost of fresh memory as large as the filter's buffers.
add_executable(fresh_memory_probe ${CMAKE_SOURCE_DIR}/bench/fresh_memory_probe.cpp)
target_link_libraries(fresh_memory_probe PRIVATE room_platform)
set_target_properties(fresh_memory_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
add_dependencies(benchmarks fresh_memory_probe)

# The reference of the start-time benchmark (bench/start_time.py): a program that links libcups and
# reads one line of standard input.
add_executable(start_probe ${CMAKE_SOURCE_DIR}/bench/start_probe.cpp)
target_link_libraries(start_probe PRIVATE cups_lib)
set_target_properties(start_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
add_dependencies(benchmarks start_probe)

# The compression levels of a book's document, zlib's and libdeflate's (docs/performance.md).
find_package(ZLIB REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
add_executable(deflate_levels_probe ${CMAKE_SOURCE_DIR}/bench/deflate_levels_probe.cpp)
target_link_libraries(deflate_levels_probe PRIVATE ZLIB::ZLIB PkgConfig::LIBDEFLATE)
set_target_properties(deflate_levels_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
add_dependencies(benchmarks deflate_levels_probe)

# The property-list readers' probes: peak memory of one parse, and the time of parsing one file
# (bench/plist_memory.py and bench/plist_speed.py run them, against a build of an earlier tree).
foreach(probe plist_memory_probe plist_speed_probe)
  add_executable(${probe} ${CMAKE_SOURCE_DIR}/bench/${probe}.cpp)
  target_link_libraries(${probe} PRIVATE room_platform)
  set_target_properties(${probe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  add_dependencies(benchmarks ${probe})
endforeach()

# scripts/bench.sh runs the filter itself and makes the contacts books with faxbook.
add_dependencies(benchmarks commandFilter faxbook)

# The CardDAV listing's probe: peak memory and time of reading a multistatus of many cards.
add_executable(multistatus_memory_probe ${CMAKE_SOURCE_DIR}/bench/multistatus_memory_probe.cpp)
target_link_libraries(multistatus_memory_probe PRIVATE carddav)
set_target_properties(multistatus_memory_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
add_dependencies(benchmarks multistatus_memory_probe)
