# install_pkgconfig(TEMPLATE NAME [COMPONENT C]): configures the pkg-config file TEMPLATE as NAME.pc and installs
# it under LIBDIR/pkgconfig. The template may use @PC_PREFIX@, which names the install prefix
# relative to the .pc file itself (${pcfiledir}/../..), so that an install into any prefix, with
# cmake --install --prefix P, gives a file that is right for P.
function(install_pkgconfig template name)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  else()
    # One ".." for each component of LIBDIR, and one for its pkgconfig folder.
    string(REGEX REPLACE "[^/]+" ".." up "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
    set(PC_PREFIX "\${pcfiledir}/${up}")
  endif()
  configure_file(${template} ${CMAKE_CURRENT_BINARY_DIR}/${name}.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${name}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
    ${ARGN})
endfunction()
