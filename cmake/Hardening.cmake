# Debian's hardening flags for every program of the build: the ones `dpkg-buildflags` gives a package
# built with DEB_BUILD_MAINT_OPTIONS=hardening=+all (_FORTIFY_SOURCE, the stack protector, format
# checks, a read-only relocation table bound at start), where that program exists; otherwise the
# same flags as dpkg-buildflags gives them on Debian 12. FILTER_HARDENING=OFF leaves them out.
#
# What is taken and what is left:
# - The build type keeps its own optimisation and debug information: dpkg's -O2 and -g would turn a
#   Release build into -O2, and the -O3 of single files (CMakeLists.txt) comes after them anyway.
#   dpkg's -ffile-prefix-map names the directory dpkg-buildflags runs in, which is no directory of
#   a CMake build; the debug information keeps the sources' real paths, for the debugger.
# - _FORTIFY_SOURCE needs optimisation (glibc warns, and -Werror fails, without it), so the Debug
#   build goes without it. So do the sanitizer and fuzz builds: with _FORTIFY_SOURCE, calls such as
#   read and memcpy into a buffer of known size go to glibc's checking variants, which check before
#   AddressSanitizer does, so that (with gcc) an overflow it would report with its place and stacks
#   ends in glibc's bare "buffer overflow detected" abort instead. -U_FORTIFY_SOURCE keeps a compiler
#   that defines it on its own (as some distributions' do) from putting it back.
# - Every other flag holds in every build. A flag the compiler or linker does not take (clang is not
#   gcc) is left out with a note, never passed to fail the build.
# DEB_BUILD_MAINT_OPTIONS from the environment still applies after hardening=+all: a packager's
# hardening=-bindnow, say, is honoured.

option(FILTER_HARDENING "Build with Debian's hardening flags (dpkg-buildflags; _FORTIFY_SOURCE outside Debug and sanitizer builds)" ON)

if(FILTER_HARDENING)
  include(CheckCXXCompilerFlag)
  include(CheckLinkerFlag)

  find_program(DPKG_BUILDFLAGS_PROGRAM dpkg-buildflags)
  # hardening_flags(KIND out): the words dpkg-buildflags gives for KIND (CPPFLAGS, CXXFLAGS, LDFLAGS),
  # or the Debian 12 defaults where that program is missing or fails.
  function(hardening_flags kind out)
    set(fallback_CPPFLAGS -Wdate-time -D_FORTIFY_SOURCE=2)
    set(fallback_CXXFLAGS -fstack-protector-strong -Wformat -Werror=format-security)
    set(fallback_LDFLAGS -Wl,-z,relro -Wl,-z,now)
    set(words ${fallback_${kind}})
    if(DPKG_BUILDFLAGS_PROGRAM)
      execute_process(COMMAND ${CMAKE_COMMAND} -E env
                              "DEB_BUILD_MAINT_OPTIONS=hardening=+all $ENV{DEB_BUILD_MAINT_OPTIONS}"
                              ${DPKG_BUILDFLAGS_PROGRAM} --get ${kind}
                      OUTPUT_VARIABLE text RESULT_VARIABLE result ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
      if(result EQUAL 0)
        separate_arguments(words UNIX_COMMAND "${text}")
      else()
        message(WARNING "dpkg-buildflags --get ${kind} failed; using Debian 12's hardening flags")
      endif()
    endif()
    list(FILTER words EXCLUDE REGEX "^-O|^-g|^-ffile-prefix-map=|^-fdebug-prefix-map=|^-fmacro-prefix-map=")
    set(${out} ${words} PARENT_SCOPE)
  endfunction()

  hardening_flags(CPPFLAGS hardening_cppflags)
  hardening_flags(CXXFLAGS hardening_cxxflags)
  hardening_flags(LDFLAGS hardening_ldflags)

  set(hardening_optimised_configs "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
  set(hardening_fortify_allowed ON)
  if(FILTER_SANITIZE OR FILTER_FUZZ)
    set(hardening_fortify_allowed OFF)
  endif()
  set(hardening_applied "")
  set(hardening_skipped "")
  # Each flag is checked with the ones taken before it (-Werror=format-security alone draws a
  # warning that it needs -Wformat).
  set(CMAKE_REQUIRED_FLAGS "")
  foreach(flag ${hardening_cppflags} ${hardening_cxxflags})
    string(MAKE_C_IDENTIFIER "HARDENING_CXX${flag}" check)
    check_cxx_compiler_flag("${flag}" ${check})
    if(NOT ${check})
      list(APPEND hardening_skipped "${flag}")
      continue()
    endif()
    string(APPEND CMAKE_REQUIRED_FLAGS " ${flag}")
    if(flag MATCHES "^-D_FORTIFY_SOURCE")
      if(hardening_fortify_allowed)
        add_compile_options("$<${hardening_optimised_configs}:-U_FORTIFY_SOURCE;${flag}>")
        if(CMAKE_CONFIGURATION_TYPES)
          list(APPEND hardening_applied "${flag} (in Release, RelWithDebInfo, MinSizeRel)")
        elseif(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
          list(APPEND hardening_applied "${flag}")
        else()
          list(APPEND hardening_applied "(no ${flag}: a ${CMAKE_BUILD_TYPE} build)")
        endif()
      else()
        add_compile_options(-U_FORTIFY_SOURCE)
        list(APPEND hardening_applied "(no ${flag}: a sanitizer build)")
      endif()
    else()
      add_compile_options("${flag}")
      list(APPEND hardening_applied "${flag}")
    endif()
  endforeach()
  unset(CMAKE_REQUIRED_FLAGS)
  foreach(flag ${hardening_ldflags})
    string(MAKE_C_IDENTIFIER "HARDENING_LD${flag}" check)
    check_linker_flag(CXX "${flag}" ${check})
    if(${check})
      add_link_options("${flag}")
      list(APPEND hardening_applied "${flag}")
    else()
      list(APPEND hardening_skipped "${flag}")
    endif()
  endforeach()
  list(JOIN hardening_applied " " hardening_text)
  message(STATUS "Hardening: ${hardening_text}")
  if(hardening_skipped)
    list(JOIN hardening_skipped " " hardening_text)
    message(STATUS "Hardening: left out, not taken by ${CMAKE_CXX_COMPILER_ID}: ${hardening_text}")
  endif()
endif()
