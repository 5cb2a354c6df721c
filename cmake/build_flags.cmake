# Compiler settings that the product and the emulated appliance share, so that both are built
# alike in each of the three builds: the i386 product build (cmake/i386.cmake), the native
# AddressSanitizer and UndefinedBehaviorSanitizer build (-DSANITIZE=ON) and the libFuzzer build
# (-DFUZZ=ON, clang).
message(STATUS "Compilers: ${CMAKE_C_COMPILER_ID} ${CMAKE_C_COMPILER_VERSION} (${CMAKE_C_COMPILER}), "
  "${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION} (${CMAKE_CXX_COMPILER}); CC and CXX "
  "choose them at the first configure of a build folder")
option(SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(FUZZ "Build the libFuzzer targets (clang) instead of the tests" OFF)

set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_C_STANDARD 11)
if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE RelWithDebInfo)
endif()

add_compile_options(-Wall -Wextra -Wshadow -Wcast-align -Wwrite-strings -Werror
  $<$<COMPILE_LANGUAGE:CXX>:-Wmissing-declarations>
  $<$<COMPILE_LANGUAGE:C>:-Wmissing-prototypes>)
# What Debian builds its own packages with: overflow checks of the C library's string and memory
# functions, a stack protector, and relocations read-only once loaded.
if(NOT FUZZ)
  add_compile_options(-fstack-protector-strong -D_FORTIFY_SOURCE=2)
  add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()
if(SANITIZE OR FUZZ)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
  set(BUILD_TESTING OFF CACHE BOOL "" FORCE)
endif()

# 32-bit programs with 64-bit file offsets, as Debian builds its own: a file above 2 GiB is
# opened and read like any other instead of failing with EOVERFLOW. No export of libtunecfg or of
# the platform's services has an off_t, a time_t or a struct stat in its signature, so that no
# interface changes with it.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  add_compile_definitions(_FILE_OFFSET_BITS=64)
endif()

# The same files from the same sources in any folder: the checkout's folder (and a build folder
# outside it) is written as "." and "build" wherever a path reaches the objects (__FILE__, the
# debug information the build IDs are computed over).
get_filename_component(checkout "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
add_compile_options(-ffile-prefix-map=${checkout}/=)
string(FIND "${CMAKE_BINARY_DIR}/" "${checkout}/" binary_in_checkout)
if(NOT binary_in_checkout EQUAL 0)
  add_compile_options(-ffile-prefix-map=${CMAKE_BINARY_DIR}/=build/)
endif()

# Programs and libraries find their shared libraries by soname through the loader, never through
# a build-tree RUNPATH: the tests run exactly what is installed.
set(CMAKE_SKIP_BUILD_RPATH ON)

# clang's sanitizer runtime lives in the executable, so a sanitized shared library of the fuzz
# build has undefined references until it is loaded; every other build checks them at link time.
function(link_no_undefined target)
  if(NOT FUZZ)
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()
