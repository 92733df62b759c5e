# Compiler flags shared by every target.
add_compile_options(-Wall -Wextra -Wpedantic -Werror -Wno-unused-parameter -Wno-missing-field-initializers
                    -Wno-nested-anon-types -Wno-gnu-anonymous-struct -Wno-c99-extensions
                    -fno-omit-frame-pointer)
add_link_options(-fuse-ld=lld)
# Every test program links the libraries it tests statically, with their debug information: compressed, each takes
# about a quarter of the disk.
if(CMAKE_BUILD_TYPE STREQUAL "Debug")
  add_link_options(-Wl,--compress-debug-sections=zlib)
endif()

if(KESTRUNE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(KESTRUNE_TSAN)
  add_compile_options(-fsanitize=thread)
  add_link_options(-fsanitize=thread)
endif()

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  # Without this the precompiled header records its build time and no object that uses it is found in the cache.
  add_compile_options(-Xclang -fno-pch-timestamp)
endif()
