# Staging of the installed layout under FILTER_ROOT: the target `stage` builds the filter's bundle
# and the shared cache directory there, so the filter and the tests can run without installing, and
# puts a copy of the filter where the scheduler's ServerBin keeps it (FILTER_STAGED_PROGRAM), for
# the tests that run it as user lp: a build tree under a private (0700) directory is closed to lp.
#
# Included by the project it defines the target; run with `cmake -P` (as the target does) it lays
# the files out. Directories are 0755 and files 0644 so that user lp, as whom the scheduler runs
# filters, reaches everything; the cache directory gets the sharing model's owner, group and mode
# (packaging/cache-directory.sh): root:lpadmin 2775 when staged by root, so members of the
# administrators' group write there and everyone else reads. A stage by another user cannot give the
# directory to root: it stays that user's (mode 2775 all the same), and the tests of the model skip.
# Existing files are never removed, and an existing lock file is left in place, so a lock held on
# it stays the lock.

include(${CMAKE_CURRENT_LIST_DIR}/FixedPaths.cmake)

if(CMAKE_SCRIPT_MODE_FILE)
  # stage_directory(path): creates path with mode 0755.
  function(stage_directory path)
    file(MAKE_DIRECTORY "${path}")
    file(CHMOD "${path}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                     WORLD_READ WORLD_EXECUTE)
  endfunction()

  # stage_directories(root relative): creates every directory of relative under root, each 0755.
  function(stage_directories root relative)
    set(path "${root}")
    string(REPLACE "/" ";" parts "${relative}")
    foreach(part IN LISTS parts)
      set(path "${path}/${part}")
      stage_directory("${path}")
    endforeach()
  endfunction()

  # stage_file(source directory name): copies source to directory/name with mode 0644.
  function(stage_file source directory name)
    if(NOT EXISTS "${source}")
      message(FATAL_ERROR "stage: missing ${source}")
    endif()
    file(COPY_FILE "${source}" "${directory}/${name}" ONLY_IF_DIFFERENT)
    file(CHMOD "${directory}/${name}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endfunction()

  if(NOT IS_ABSOLUTE "${FILTER_ROOT}")
    message(FATAL_ERROR "stage: FILTER_ROOT must be an absolute path, not \"${FILTER_ROOT}\"")
  endif()
  # Parents of the root that do not exist yet are made 0755 as well, whatever the umask, so that
  # user lp reaches the staged files; existing ones are left as they are.
  get_filename_component(parent "${FILTER_ROOT}" DIRECTORY)
  set(missing_parents "")
  while(NOT EXISTS "${parent}")
    list(PREPEND missing_parents "${parent}")
    get_filename_component(parent "${parent}" DIRECTORY)
  endwhile()
  foreach(directory IN LISTS missing_parents)
    stage_directory("${directory}")
  endforeach()
  stage_directory("${FILTER_ROOT}")

  # The bundle: Info.plist, the strings tables and the lock file.
  set(bundle "${FILTER_ROOT}/${FILTER_BUNDLE_SUFFIX}")
  stage_directories("${FILTER_ROOT}" "${FILTER_BUNDLE_SUFFIX}/Contents/Resources")
  stage_file("${INFO_PLIST}" "${bundle}/Contents" "Info.plist")
  file(GLOB languages LIST_DIRECTORIES true "${RESOURCES_DIR}/*.lproj")
  foreach(language_dir IN LISTS languages)
    get_filename_component(language "${language_dir}" NAME)
    stage_directory("${bundle}/Contents/Resources/${language}")
    stage_file("${language_dir}/Localizable.strings" "${bundle}/Contents/Resources/${language}"
               "Localizable.strings")
  endforeach()
  set(lock_file "${bundle}/Contents/Resources/commandFilterKey1.plist")
  if(NOT EXISTS "${lock_file}")
    stage_file("${RESOURCES_DIR}/commandFilterKey1.plist" "${bundle}/Contents/Resources"
               "commandFilterKey1.plist")
  endif()
  file(CHMOD "${lock_file}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

  # The filter, copied through a temporary name so that a filter running from there is never
  # overwritten in place; 0755, so that every user may run it.
  if(FILTER_PROGRAM)
    get_filename_component(program_directory "${FILTER_STAGED_PROGRAM}" DIRECTORY)
    file(RELATIVE_PATH program_relative "${FILTER_ROOT}" "${program_directory}")
    stage_directories("${FILTER_ROOT}" "${program_relative}")
    file(COPY_FILE "${FILTER_PROGRAM}" "${FILTER_STAGED_PROGRAM}.new")
    file(CHMOD "${FILTER_STAGED_PROGRAM}.new" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                                        GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    file(RENAME "${FILTER_STAGED_PROGRAM}.new" "${FILTER_STAGED_PROGRAM}")
  endif()

  # The cache directory shared with the companion application, as the sharing model wants it.
  stage_directories("${FILTER_ROOT}" "${FILTER_CACHE_SUFFIX}")
  execute_process(COMMAND sh -c ". \"$1\" && make_cache_directory \"$2\" \"$3\" \"$4\"" sh
                          "${CMAKE_CURRENT_LIST_DIR}/../packaging/cache-directory.sh"
                          "${FILTER_ROOT}/${FILTER_CACHE_SUFFIX}" "${FILTER_CUPS_FILES_CONF}"
                          "${FILTER_ADMIN_GROUP_DEFAULT}"
                  RESULT_VARIABLE cache_result)
  if(NOT cache_result EQUAL 0)
    message(FATAL_ERROR "stage: cannot lay out the cache directory ${FILTER_ROOT}/${FILTER_CACHE_SUFFIX}")
  endif()
  message(STATUS "stage: laid out the bundle and the cache directory under ${FILTER_ROOT}")
  return()
endif()

if(FILTER_ROOT)
  # The staged copy of the filter (empty without a FILTER_ROOT).
  set(FILTER_STAGED_PROGRAM "${FILTER_ROOT}${FILTER_CUPS_SERVERBIN}/filter/commandFilter")
  add_custom_target(stage
    COMMAND ${CMAKE_COMMAND} -DFILTER_ROOT=${FILTER_ROOT} -DINFO_PLIST=${CMAKE_BINARY_DIR}/bundle/Info.plist
            -DRESOURCES_DIR=${CMAKE_SOURCE_DIR}/resources -DFILTER_PROGRAM=$<TARGET_FILE:commandFilter>
            -DFILTER_STAGED_PROGRAM=${FILTER_STAGED_PROGRAM} -P ${CMAKE_CURRENT_LIST_FILE}
    COMMENT "Staging the installed layout under ${FILTER_ROOT}"
    VERBATIM)
  add_dependencies(stage commandFilter)
else()
  set(FILTER_STAGED_PROGRAM "")
  add_custom_target(stage
    COMMAND ${CMAKE_COMMAND} -E echo "stage: FILTER_ROOT is empty, so nothing is staged (cmake --install lays out the real paths)"
    VERBATIM)
endif()
