# test_labels.cmake - every test's one label, taken from the project's list of them: TEST_LABELS,
# set before this is included, with what each label's tests are said beside it. That list is the
# one place a label is written down; a label used but not in it stops configure, and the README
# points to the list rather than repeating it. (One label a test: a discovered case's properties
# cannot carry a list; ctest -L takes a pattern, so -L emulated or -L appliance selects a group.)

# Fails configure unless LABEL is in TEST_LABELS.
function(check_test_label label)
  if(NOT label IN_LIST TEST_LABELS)
    message(FATAL_ERROR "test label '${label}' is not in TEST_LABELS (${TEST_LABELS}): "
                        "add it there, saying what its tests are")
  endif()
endfunction()

# label_tests(LABEL TEST...): gives the tests LABEL, one of TEST_LABELS.
function(label_tests label)
  check_test_label(${label})
  set_tests_properties(${ARGN} PROPERTIES LABELS ${label})
endfunction()
