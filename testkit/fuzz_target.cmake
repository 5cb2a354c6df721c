# add_fuzz_target(NAME [LIBS libs...]): the libFuzzer target NAME from NAME.cpp beside the calling
# CMakeLists.txt. It finds the libraries it links through its build RUNPATH.
function(add_fuzz_target name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  add_executable(${name} ${name}.cpp)
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES SKIP_BUILD_RPATH OFF)
endfunction()
