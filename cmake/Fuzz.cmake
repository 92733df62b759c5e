# libFuzzer targets, built only on demand (the fuzz preset, or -DKESTRUNE_FUZZ=ON on a sanitizer build); without
# the option the function declares nothing:
#
#   kestrune_fuzz(fuzz_cast_upnp SOURCES fuzz_upnp.cpp DEPS kestrune_cast CORPUS corpus/upnp DICT xml.dict)
#     builds the target from the fuzz folder's sources, linked to DEPS, whose libraries are built with libFuzzer's
#     coverage so that it can steer by them. CORPUS is the seed folder kept in the repository, DICT the format's
#     keywords (both relative to the fuzz folder, or absolute). Each target leaves a line in build/fuzz-targets/ (its program, seed folder and dictionary) for
#     scripts/fuzz-parsers, and the target fuzz_all builds every one.
include_guard(GLOBAL)
option(KESTRUNE_FUZZ "Build the libFuzzer targets" OFF)
if(KESTRUNE_FUZZ AND NOT TARGET fuzz_all)
  add_custom_target(fuzz_all)
  file(REMOVE_RECURSE "${CMAKE_BINARY_DIR}/fuzz-targets")
endif()

function(kestrune_fuzz name)
  if(NOT KESTRUNE_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "CORPUS;DICT" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/src" "${PROJECT_SOURCE_DIR}/tests"
                                             "${CMAKE_CURRENT_SOURCE_DIR}")
  target_link_libraries(${name} PRIVATE ${F_DEPS})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  foreach(dep IN LISTS F_DEPS)
    if(dep MATCHES "^kestrune_")
      target_compile_options(${dep} PRIVATE -fsanitize=fuzzer-no-link)
    endif()
  endforeach()
  add_dependencies(fuzz_all ${name})
  set(dict "")
  if(F_DICT)
    cmake_path(ABSOLUTE_PATH F_DICT OUTPUT_VARIABLE dict)
  endif()
  cmake_path(ABSOLUTE_PATH F_CORPUS OUTPUT_VARIABLE corpus)
  file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/fuzz-targets/${name}" CONTENT "$<TARGET_FILE:${name}>\n${corpus}\n${dict}\n")
endfunction()
