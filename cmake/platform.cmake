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

# platform_service(SERVICE HEADER [DEPENDS targets...])
function(platform_service service header)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  string(TOUPPER ${service} upper)
  find_path(PLATFORM_${upper}_INCLUDE_DIR ${header}
    PATHS ${PLATFORM_PREFIX}/include/${service} NO_DEFAULT_PATH)
  find_library(PLATFORM_${upper}_LIBRARY ${service}
    PATHS ${PLATFORM_PREFIX}/lib ${PLATFORM_PREFIX}/lib/${CMAKE_LIBRARY_ARCHITECTURE} NO_DEFAULT_PATH)
  if(NOT PLATFORM_${upper}_INCLUDE_DIR OR NOT PLATFORM_${upper}_LIBRARY)
    message(FATAL_ERROR "platform service ${service} (${header}, lib${service}) not found in ${PLATFORM_PREFIX}")
  endif()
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
