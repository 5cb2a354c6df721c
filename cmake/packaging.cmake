# Debian packages of the product (./run package): CPack's DEB generator, one package per install
# component, for the architecture of the build (i386 with cmake/i386.cmake).
#
#   libtunecfg1           the library and its soname link
#   libtunecfg-dev        the header, the .pc file, the link name and libtunecfg(3)
#   sonavell-audio-cgi    the two endpoint programs
#   sonavell-audio-tools  tunecfg and audioctl with their manual pages
#
# Each package's Depends are dpkg-shlibdeps' reading of its ELF files (cmake/deb_depends.cmake),
# with the platform's libraries named by the SDK's shlibs file (PLATFORM_SHLIBS) and libtunecfg
# by this project. Each carries its copyright file (machine-readable), a changelog and NEWS.md
# under share/doc/PACKAGE. libtunecfg1's symbols file is packaging/libtunecfg1.symbols, made with
# dpkg-gensymbols: packaging fails when the library's exports differ from it.
# A release of the packages alone, the same programs packaged again, is
# cpack -D CPACK_DEBIAN_PACKAGE_RELEASE=N (version 1.0.0-N).
set(PLATFORM_SHLIBS "${PLATFORM_PREFIX}/share/sonavell-appliance/shlibs" CACHE FILEPATH
    "Debian shlibs lines that name the packages of the platform's libraries")
set(PLATFORM_DEV_PACKAGE sonavell-appliance-platform-dev CACHE STRING
    "Debian package of the platform's headers and pkg-config files (vkit.pc), for libtunecfg-dev")

set(packages libtunecfg1 libtunecfg-dev sonavell-audio-cgi sonavell-audio-tools)
set(components libtunecfg1 dev cgi tools)
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${components})
set(CPACK_PACKAGE_NAME sonavell-audio)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Sonavell")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Sonavell audio team <audio@sonavell.example>")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The packages' folders 0755 whatever the umask of whoever makes them.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
    GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# The section .comment (the compilers' names) taken out of every ELF file, as Debian's own
# packages have it.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/deb_strip.cmake)
# Multi-Arch (cmake/deb_multiarch.cmake writes it): the library installs beside that of another
# architecture, and so does the -dev package, whose files are the same for every architecture but
# the .pc file and the link name, in the multiarch folder; the programs serve whatever depends on
# them, of any architecture.
set(CPACK_SONAVELL_MULTIARCH libtunecfg1=same libtunecfg-dev=same sonavell-audio-cgi=foreign
    sonavell-audio-tools=foreign)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/deb_multiarch.cmake)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^i.86$")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE i386)
endif()

set(CPACK_DEBIAN_LIBTUNECFG1_PACKAGE_NAME libtunecfg1)
set(CPACK_DEBIAN_LIBTUNECFG1_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_LIBTUNECFG1_DESCRIPTION "Sonavell audio settings library
libtunecfg gets, sets and checks keys of the Sonavell audio settings file
and checks those of its defaults file, as the appliance's programs do.")
# Its shlibs file names it for the packages built against it; the loader's cache is renewed by
# dpkg's ldconfig trigger, not by maintainer scripts.
set(libtunecfg1_control ${CMAKE_BINARY_DIR}/packaging/libtunecfg1/control)
file(CONFIGURE OUTPUT ${libtunecfg1_control}/shlibs
     CONTENT "libtunecfg 1 libtunecfg1 (>= ${PROJECT_VERSION})\n")
file(CONFIGURE OUTPUT ${libtunecfg1_control}/triggers CONTENT "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_LIBTUNECFG1_PACKAGE_CONTROL_EXTRA
    "${libtunecfg1_control}/shlibs;${libtunecfg1_control}/triggers")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libtunecfg-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEV_DESCRIPTION "Sonavell audio settings library: development files
The header <tunecfg/conf.h>, the pkg-config file libtunecfg.pc, the link
name of libtunecfg and its manual page libtunecfg(3).")

set(CPACK_DEBIAN_CGI_PACKAGE_NAME sonavell-audio-cgi)
set(CPACK_DEBIAN_CGI_PACKAGE_SECTION web)
set(CPACK_COMPONENT_CGI_DESCRIPTION "Sonavell audio web interface: CGI endpoint programs
airplay_select_cgi loads and stores the multi-AirPlay selection and notifies
the audio daemon; share_lookup_cgi names the shared folder a path lies in.
Both run under the appliance's web server, in libexec/sonavell/cgi-bin.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME sonavell-audio-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION admin)
set(CPACK_COMPONENT_TOOLS_DESCRIPTION "Sonavell audio tools for operators
tunecfg gets, sets and checks keys of the audio settings from a shell;
audioctl sends one command to the audio daemon over its control socket.")

# The shlibs lines for dpkg-shlibdeps: the platform's, and this project's own library.
set(shlibs "libtunecfg 1 libtunecfg1 (>= ${PROJECT_VERSION})\n")
if(EXISTS ${PLATFORM_SHLIBS})
  file(READ ${PLATFORM_SHLIBS} platform_shlibs)
  string(APPEND shlibs "${platform_shlibs}")
endif()
set(CPACK_SONAVELL_SHLIBS "${shlibs}")
set(CPACK_SONAVELL_PLATFORM_SHLIBS "${PLATFORM_SHLIBS}")
set(CPACK_SONAVELL_LIBRARY_DIRS "${CMAKE_BINARY_DIR}/conf;${PLATFORM_LIBDIR}")
set(CPACK_SONAVELL_FILES_LIBTUNECFG1 "${CMAKE_BINARY_DIR}/conf/libtunecfg.so.${PROJECT_VERSION}")
set(CPACK_SONAVELL_FILES_CGI
    "${CMAKE_BINARY_DIR}/web/airplay_select_cgi;${CMAKE_BINARY_DIR}/web/share_lookup_cgi")
set(CPACK_SONAVELL_FILES_TOOLS "${CMAKE_BINARY_DIR}/tools/tunecfg;${CMAKE_BINARY_DIR}/tools/audioctl")
# libtunecfg-dev depends on the very version of libtunecfg1 (made in deb_depends.cmake, where the
# release is known) and on the package of vkit.pc, which libtunecfg.pc requires.
set(CPACK_SONAVELL_DEV_DEPENDS "${PLATFORM_DEV_PACKAGE}")
set(CPACK_SONAVELL_SYMBOLS "${CMAKE_SOURCE_DIR}/packaging/libtunecfg1.symbols")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/deb_depends.cmake)

# Each package's copyright file, changelog and NEWS.md, installed only with its component.
# The release's date, fixed so that the packages come out byte for byte the same from one build
# to the next.
set(changelog_date "Sat, 19 Dec 2026 00:00:00 +0000")
foreach(package component IN ZIP_LISTS packages components)
  set(doc ${CMAKE_BINARY_DIR}/packaging/${package})
  file(CONFIGURE OUTPUT ${doc}/copyright CONTENT "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: sonavell-audio-web
Upstream-Contact: ${CPACK_DEBIAN_PACKAGE_MAINTAINER}

Files: *
Copyright: 2026 Sonavell
License: proprietary
 All rights reserved. Made for the Sonavell appliance.
")
  file(CONFIGURE OUTPUT ${doc}/changelog CONTENT "${package} (${PROJECT_VERSION}) unstable; urgency=medium

  * Release ${PROJECT_VERSION}: the user-visible changes are in NEWS.md.gz, beside this file.

 -- ${CPACK_DEBIAN_PACKAGE_MAINTAINER}  ${changelog_date}
")
  add_custom_command(OUTPUT ${doc}/changelog.gz ${doc}/NEWS.md.gz
    COMMAND ${GZIP} -9nc changelog > changelog.gz
    COMMAND ${GZIP} -9nc ${CMAKE_SOURCE_DIR}/NEWS.md > NEWS.md.gz
    DEPENDS ${doc}/changelog ${CMAKE_SOURCE_DIR}/NEWS.md WORKING_DIRECTORY ${doc})
  add_custom_target(changelog_${component} ALL DEPENDS ${doc}/changelog.gz ${doc}/NEWS.md.gz)
  install(FILES ${doc}/copyright ${doc}/changelog.gz ${doc}/NEWS.md.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()

include(CPack)
