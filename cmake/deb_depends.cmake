# deb_depends.cmake - read by cpack (CPACK_PROJECT_CONFIG_FILE): each package's Depends, as
# dpkg-shlibdeps reads them from the ELF files the package holds, with shlibs lines that name
# the packages of the platform's libraries and of libtunecfg.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
if(NOT EXISTS "${CPACK_SONAVELL_PLATFORM_SHLIBS}")
  message(FATAL_ERROR "no shlibs file of the platform at '${CPACK_SONAVELL_PLATFORM_SHLIBS}': "
          "set PLATFORM_SHLIBS to the SDK's, which names the packages of its libraries")
endif()
# Under the packages' own folder (cpack -B, else the build's packages/): this file is read before
# any generator's folders exist.
if(NOT CPACK_PACKAGE_DIRECTORY)
  message(FATAL_ERROR "no package folder (CPACK_PACKAGE_DIRECTORY) to work in")
endif()
set(work "${CPACK_PACKAGE_DIRECTORY}/_shlibdeps")
file(MAKE_DIRECTORY "${work}/debian")
file(WRITE "${work}/debian/control" "Source: sonavell-audio\n\nPackage: sonavell-audio\nArchitecture: any\n")
file(WRITE "${work}/debian/shlibs.local" "${CPACK_SONAVELL_SHLIBS}")
set(search)
foreach(dir IN LISTS CPACK_SONAVELL_LIBRARY_DIRS)
  list(APPEND search "-l${dir}")
endforeach()
foreach(component LIBTUNECFG1 CGI TOOLS)
  set(files)
  foreach(file IN LISTS CPACK_SONAVELL_FILES_${component})
    list(APPEND files "-e${file}")
  endforeach()
  execute_process(COMMAND dpkg-shlibdeps -O --warnings=0 ${search} ${files}
    WORKING_DIRECTORY "${work}" OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-shlibdeps failed for ${component}: ${err}")
  endif()
  string(REGEX REPLACE "^shlibs:Depends=([^\n]*).*" "\\1" depends "${out}")
  set(CPACK_DEBIAN_${component}_PACKAGE_DEPENDS "${depends}")
endforeach()
