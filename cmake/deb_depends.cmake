# deb_depends.cmake - read by cpack (CPACK_PROJECT_CONFIG_FILE): each package's Depends, as
# dpkg-shlibdeps reads them from the ELF files the package holds, with shlibs lines that name
# the packages of the platform's libraries and of libtunecfg; libtunecfg1's symbols file, held to
# the one in the tree; libtunecfg-dev's Depends on that very version.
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

# The version of this packaging, with its release when there is one (cpack -D
# CPACK_DEBIAN_PACKAGE_RELEASE=N).
set(version "${CPACK_PACKAGE_VERSION}")
if(CPACK_DEBIAN_PACKAGE_RELEASE)
  string(APPEND version "-${CPACK_DEBIAN_PACKAGE_RELEASE}")
endif()
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libtunecfg1 (= ${version}), ${CPACK_SONAVELL_DEV_DEPENDS}")

# The symbols file as dpkg-gensymbols makes it from the library, with the tree's as its basis:
# any export added, removed or changed against it fails the packaging (-c4). It is told of a
# version past this one, since it lets a symbol of the version it packages go missing unnoticed.
execute_process(COMMAND dpkg-gensymbols -plibtunecfg1 -v${version}+check -a${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}
    -e${CPACK_SONAVELL_FILES_LIBTUNECFG1} -I${CPACK_SONAVELL_SYMBOLS} -O${work}/symbols -c4
  WORKING_DIRECTORY "${work}" OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "libtunecfg's exports differ from ${CPACK_SONAVELL_SYMBOLS} "
          "(a new or changed export is a new entry there, a removed one a new soname):\n${out}${err}")
endif()
list(APPEND CPACK_DEBIAN_LIBTUNECFG1_PACKAGE_CONTROL_EXTRA "${work}/symbols")
