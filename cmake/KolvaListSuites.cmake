# Run after a test binary is linked (see KolvaTestSuites.cmake): lists its
# GoogleTest suites and writes the CTest file that registers one test per
# suite. The file is written whole or not at all.
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E env QT_QPA_PLATFORM=offscreen "${TEST_EXECUTABLE}" --gtest_list_tests
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE result
  TIMEOUT 120)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${TEST_EXECUTABLE} failed (${result}):\n${listing}\n${errors}")
endif()

string(REPLACE "|" ";" emulator "${TEST_EMULATOR}")
set(command "")
foreach(word IN LISTS emulator ITEMS "${TEST_EXECUTABLE}")
  string(APPEND command " [==[${word}]==]")
endforeach()

set(content "# Written by KolvaListSuites.cmake for ${TEST_TARGET}; do not edit.\n")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  # A suite's line: "Suite." or "Prefix/Suite/0.  # TypeParam = ..."; its
  # cases follow, indented.
  if(NOT line MATCHES "^([^ #]+)\\.( .*)?$")
    continue()
  endif()
  set(suite "${CMAKE_MATCH_1}")
  set(name "${TEST_TARGET}:${suite}")
  set(label "${TEST_LABEL}")
  if(suite MATCHES "^Gpsim")
    set(label "${TEST_GPSIM_LABEL}")
  endif()
  string(APPEND content "add_test([==[${name}]==]${command} [==[--gtest_filter=${suite}.*]==])\n")
  # A run whose every case was skipped says so (see RunAllTests in the
  # test support); ctest shows it skipped.
  string(APPEND content "set_tests_properties([==[${name}]==] PROPERTIES"
    " WORKING_DIRECTORY [==[${TEST_WORKING_DIR}]==]"
    " LABELS [==[${label}]==]"
    " SKIP_REGULAR_EXPRESSION [==[Every test of this run was skipped\\.]==]")
  if(TEST_ENVIRONMENT)
    string(APPEND content " ENVIRONMENT [==[${TEST_ENVIRONMENT}]==]")
  endif()
  if(TEST_RESOURCE_LOCK)
    string(APPEND content " RESOURCE_LOCK [==[${TEST_RESOURCE_LOCK}]==]")
  endif()
  if(TEST_TIMEOUT)
    string(APPEND content " TIMEOUT ${TEST_TIMEOUT}")
  endif()
  if(TEST_COST)
    string(APPEND content " COST ${TEST_COST}")
  endif()
  string(APPEND content ")\n")
endforeach()

file(WRITE "${CTEST_FILE}.new" "${content}")
file(RENAME "${CTEST_FILE}.new" "${CTEST_FILE}")
