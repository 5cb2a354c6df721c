# The appliance's platform services, found in an installed SDK: one imported target per service,
# platform::SERVICE, carrying the service's include folder and shared library. The product links
# these and nothing else of the platform.
#
#   -DPLATFORM_PREFIX=DIR   the SDK: DIR/include/SERVICE/HEADER and DIR/lib/libSERVICE.so
#
# A library or include folder of another name is given by its cache variable
# (PLATFORM_<SERVICE>_LIBRARY, PLATFORM_<SERVICE>_INCLUDE_DIR).
set(PLATFORM_PREFIX "" CACHE PATH "The installed SDK of the appliance's platform services")
if(NOT PLATFORM_PREFIX)
  message(FATAL_ERROR "PLATFORM_PREFIX is not set: give the folder of the platform's SDK")
endif()

# Stops configure when the library at path is not of the target's word size: an i386 SDK under a
# native 64-bit build fails only at link time otherwise, with "file in wrong format".
function(platform_check_architecture path)
  file(REAL_PATH ${path} real)
  file(READ ${real} ident OFFSET 4 LIMIT 1 HEX)  # ELF's EI_CLASS: 01 32-bit, 02 64-bit
  # A build folder keeps the compiler of its first configure: the advice starts it afresh.
  string(CONCAT again "cmake --fresh -S \"${CMAKE_SOURCE_DIR}\" -B \"${CMAKE_BINARY_DIR}\" "
         "-DCMAKE_TOOLCHAIN_FILE=\"${CMAKE_CURRENT_FUNCTION_LIST_DIR}/i386.cmake\" "
         "-DPLATFORM_PREFIX=\"${PLATFORM_PREFIX}\"")
  if(ident STREQUAL "01" AND CMAKE_SIZEOF_VOID_P EQUAL 8)
    message(FATAL_ERROR "the platform's SDK in ${PLATFORM_PREFIX} is 32-bit (${real}), this build "
            "is 64-bit: configure with the i386 toolchain file, in a new build folder or in this "
            "one with --fresh (a build folder keeps the compiler it was first configured with):\n"
            "  ${again}\n")
  elseif(ident STREQUAL "02" AND CMAKE_SIZEOF_VOID_P EQUAL 4)
    message(FATAL_ERROR "the platform's SDK in ${PLATFORM_PREFIX} is 64-bit (${real}), this build "
            "is 32-bit: give the SDK built for i386, or configure without the i386 toolchain file")
  elseif(NOT ident MATCHES "^0[12]$")
    message(FATAL_ERROR "the platform's library ${real} is no ELF shared object")
  endif()
endfunction()

# platform_service(SERVICE HEADER [DEPENDS targets...])
function(platform_service service header)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  string(TOUPPER ${service} upper)
  find_path(PLATFORM_${upper}_INCLUDE_DIR ${header}
    PATHS ${PLATFORM_PREFIX}/include/${service} NO_DEFAULT_PATH)
  find_library(PLATFORM_${upper}_LIBRARY ${service}
    PATHS ${PLATFORM_PREFIX}/lib ${PLATFORM_PREFIX}/lib/${CMAKE_LIBRARY_ARCHITECTURE} NO_DEFAULT_PATH)
  if(NOT PLATFORM_${upper}_INCLUDE_DIR OR NOT PLATFORM_${upper}_LIBRARY)
    message(FATAL_ERROR "platform service ${service} not found in ${PLATFORM_PREFIX}: looked for "
            "${header} in include/${service}/ (found: ${PLATFORM_${upper}_INCLUDE_DIR}) and for "
            "lib${service}.so in lib/ (found: ${PLATFORM_${upper}_LIBRARY}). Where the SDK names "
            "them otherwise, give the folder of ${header} as -DPLATFORM_${upper}_INCLUDE_DIR=DIR "
            "and the library as -DPLATFORM_${upper}_LIBRARY=FILE")
  endif()
  platform_check_architecture(${PLATFORM_${upper}_LIBRARY})
  add_library(platform::${service} SHARED IMPORTED GLOBAL)
  set_target_properties(platform::${service} PROPERTIES
    IMPORTED_LOCATION ${PLATFORM_${upper}_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${PLATFORM_${upper}_INCLUDE_DIR}
    INTERFACE_LINK_LIBRARIES "${ARG_DEPENDS}")
endfunction()

#                service  header            what its header needs
platform_service(webcgi   action_handler.h  DEPENDS JsonCpp::JsonCpp)
platform_service(airplay  airplay_store.h   DEPENDS JsonCpp::JsonCpp)
platform_service(sharedb  sharedb.h)
platform_service(vkit     vkit.h)

# The folder that holds the libraries, for the loader of the tests and benchmarks.
get_filename_component(PLATFORM_LIBDIR ${PLATFORM_VKIT_LIBRARY} DIRECTORY)
