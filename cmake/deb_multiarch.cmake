# deb_multiarch.cmake - run by cpack (CPACK_POST_BUILD_SCRIPTS) over the packages it made: writes
# each package's Multi-Arch field (CPACK_SONAVELL_MULTIARCH, "PACKAGE=VALUE" items), which this
# CMake's DEB generator cannot, into its control file, and builds the package again from the same
# files with dpkg-deb, dated SOURCE_DATE_EPOCH where it is set.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(name "${deb}" NAME)
  string(REGEX REPLACE "_.*" "" package "${name}")
  set(value "")
  foreach(item IN LISTS CPACK_SONAVELL_MULTIARCH)
    if(item MATCHES "^${package}=(.+)$")
      set(value "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  if(NOT value)
    continue()
  endif()
  get_filename_component(folder "${deb}" DIRECTORY)
  set(tree "${folder}/multiarch/${package}")
  file(REMOVE_RECURSE "${tree}")
  file(MAKE_DIRECTORY "${folder}/multiarch")
  execute_process(COMMAND dpkg-deb -R "${deb}" "${tree}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-deb could not unpack ${deb}")
  endif()
  file(READ "${tree}/DEBIAN/control" control)
  string(STRIP "${control}" control)
  string(APPEND control "\nMulti-Arch: ${value}\n")
  file(WRITE "${tree}/DEBIAN/control" "${control}")
  # Every file dated as SOURCE_DATE_EPOCH says (dpkg-deb dates the archive's members so too), so
  # that the package is the same bytes whenever it is made.
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    execute_process(COMMAND find "${tree}" -exec touch -h -d "@$ENV{SOURCE_DATE_EPOCH}" {} +
      RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "could not date the files of ${deb}")
    endif()
  endif()
  execute_process(COMMAND dpkg-deb --root-owner-group -Zxz --build "${tree}" "${deb}"
    OUTPUT_QUIET RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-deb could not build ${deb} again")
  endif()
  file(REMOVE_RECURSE "${tree}")
endforeach()
