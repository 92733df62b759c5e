# One library per folder of src/ (shared in debug builds, static otherwise) and one test program per folder of tests/
#
#   kestrune_module(base DEPS dep::glib fmt::fmt)
#     builds src/base/*.cpp (not its subfolders) into the library kestrune_base.
#     SUBDIRS adds the sources of named subfolders (for example view's platform folder).
#   kestrune_tests(base DEPS kestrune_base)
#     builds tests/base/*.cpp into the program test_base, registered with CTest, except bench_<name>.cpp files,
#     which become benchmark programs bench_<name> for scripts/bench.
#     SUITES registers the program once for each named test suite (desktop_StartTest ...) and once for every other
#     suite it holds (desktop_rest), so that long suites run side by side.
#     STRICT_LEAKS runs it, in sanitizer builds, with GLib's slice allocator off (its slabs keep every lost GObject
#     reachable), with whole stacks, and without the leak suppressions that match GLib's allocators by name, so that
#     the leak check sees every block it loses; for programs that open no window (see tests/support/lsan.supp).

set(KESTRUNE_PCH "${PROJECT_SOURCE_DIR}/src/pch.hpp")
# A precompiled header records the absolute paths of its checkout, so with one compiler cache shared by several
# checkouts no object built on it is ever found again. Where ccache is at hand outside CI, objects are compiled
# without it and found in the cache instead; a build from an empty cache (CI) keeps the header, which is quicker there.
if(CCACHE_PROGRAM AND NOT DEFINED ENV{CI})
  set(pch_default OFF)
else()
  set(pch_default ON)
endif()
option(KESTRUNE_USE_PCH "Compile on a precompiled header" ${pch_default})

# Debug builds make each folder's library a shared one, kept in one folder: with static libraries every test program
# carried its own copy of nearly the whole program, sixty copies that took some 17 GB in a sanitizer build. Release
# builds stay static, so that the bundle's application library holds the whole program.
if(CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(shared_default ON)
else()
  set(shared_default OFF)
endif()
option(KESTRUNE_SHARED_MODULES "Build each folder of src/ as a shared library" ${shared_default})
if(KESTRUNE_SHARED_MODULES)
  set(KESTRUNE_MODULE_TYPE SHARED)
else()
  set(KESTRUNE_MODULE_TYPE STATIC)
endif()
# The sanitizers' reports name functions only with a symbolizer; the leak list below matches by name.
find_program(KESTRUNE_SYMBOLIZER NAMES llvm-symbolizer llvm-symbolizer-19 llvm-symbolizer-14)

function(kestrune_precompile target)
  if(KESTRUNE_USE_PCH)
    target_precompile_headers(${target} PRIVATE "${KESTRUNE_PCH}")
  endif()
endfunction()

function(kestrune_target_name dir out)
  string(REPLACE "/" "_" name "${dir}")
  set(${out} "${name}" PARENT_SCOPE)
endfunction()

function(kestrune_module dir)
  cmake_parse_arguments(M "" "" "DEPS;SUBDIRS" ${ARGN})
  kestrune_target_name("${dir}" name)
  file(GLOB sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/src/${dir}/*.cpp")
  foreach(sub IN LISTS M_SUBDIRS)
    file(GLOB more CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/src/${dir}/${sub}/*.cpp")
    list(APPEND sources ${more})
  endforeach()
  add_library(kestrune_${name} ${KESTRUNE_MODULE_TYPE} ${sources})
  # Named apart from the bundle's application library (libkestrune_app.so), which the app folder's would shadow.
  set_target_properties(kestrune_${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/lib"
                                                    OUTPUT_NAME "kestrune-${name}")
  target_include_directories(kestrune_${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(kestrune_${name} PUBLIC ${M_DEPS})
  kestrune_precompile(kestrune_${name})
  set_property(GLOBAL APPEND PROPERTY KESTRUNE_MODULES kestrune_${name})
endfunction()

# Writes the tests' leak suppressions without the entries that match GLib's allocators by name into the build
# folder, and sets `out` to its path.
function(kestrune_strict_leak_suppressions out)
  set(source "${PROJECT_SOURCE_DIR}/tests/support/lsan.supp")
  set(strict "${PROJECT_BINARY_DIR}/lsan-strict.supp")
  file(READ "${source}" text)
  string(REPLACE "\nleak:^g_malloc$\n" "\n" text "${text}")
  string(REPLACE "\nleak:^g_malloc0$\n" "\n" text "${text}")
  file(CONFIGURE OUTPUT "${strict}" CONTENT "${text}" @ONLY)
  set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source}")
  set(${out} "${strict}" PARENT_SCOPE)
endfunction()

function(kestrune_tests dir)
  cmake_parse_arguments(T "STRICT_LEAKS" "" "DEPS;SUITES" ${ARGN})
  kestrune_target_name("${dir}" name)
  file(GLOB sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/${dir}/*.cpp")
  file(GLOB benches CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/${dir}/bench_*.cpp")
  if(benches)
    list(REMOVE_ITEM sources ${benches})
  endif()
  add_executable(test_${name} ${sources})
  target_include_directories(test_${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests" "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(test_${name} PRIVATE ${T_DEPS} kestrune_test_support GTest::gtest GTest::gmock)
  kestrune_precompile(test_${name})
  if(T_SUITES)
    set(others "")
    foreach(suite IN LISTS T_SUITES)
      add_test(NAME ${name}_${suite} COMMAND test_${name} --gtest_brief=1 --gtest_filter=${suite}.*)
      list(APPEND tests ${name}_${suite})
      string(APPEND others ":${suite}.*")
    endforeach()
    string(SUBSTRING "${others}" 1 -1 others)
    add_test(NAME ${name}_rest COMMAND test_${name} --gtest_brief=1 --gtest_filter=-${others})
    list(APPEND tests ${name}_rest)
  else()
    add_test(NAME ${name} COMMAND test_${name} --gtest_brief=1)
    set(tests ${name})
  endif()
  set_tests_properties(${tests} PROPERTIES TIMEOUT 600 ENVIRONMENT "KESTRUNE_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  # The leak checker's list of what libraries keep on purpose, so that a test run straight from CTest judges leaks
  # as scripts/test does. Appended, so options of one's own still count.
  set_property(TEST ${tests} APPEND PROPERTY ENVIRONMENT_MODIFICATION
               "LSAN_OPTIONS=string_append::suppressions=${PROJECT_SOURCE_DIR}/tests/support/lsan.supp")
  if(KESTRUNE_SYMBOLIZER)
    set_property(TEST ${tests} APPEND PROPERTY ENVIRONMENT_MODIFICATION
                 "ASAN_SYMBOLIZER_PATH=set:${KESTRUNE_SYMBOLIZER}")
  endif()
  # After that list, so that its own, shorter list is the one that counts.
  if(T_STRICT_LEAKS AND KESTRUNE_SANITIZE)
    kestrune_strict_leak_suppressions(strict)
    set_property(TEST ${tests} APPEND PROPERTY ENVIRONMENT_MODIFICATION "G_SLICE=set:always-malloc"
                 "ASAN_OPTIONS=string_append::fast_unwind_on_malloc=0"
                 "LSAN_OPTIONS=string_append::suppressions=${strict}")
  endif()

  # Each bench_<name>.cpp is a program of its own with its own main, run by scripts/bench and never by CTest.
  foreach(bench IN LISTS benches)
    get_filename_component(bench_target "${bench}" NAME_WE)
    add_executable(${bench_target} "${bench}")
    target_include_directories(${bench_target} PRIVATE "${PROJECT_SOURCE_DIR}/tests" "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${bench_target} PRIVATE ${T_DEPS} kestrune_test_support)
    kestrune_precompile(${bench_target})
  endforeach()
endfunction()

include("${CMAKE_CURRENT_LIST_DIR}/Fuzz.cmake")
