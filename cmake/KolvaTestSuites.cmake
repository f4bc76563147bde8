# kolva_add_test_suites(<target> LABEL <label> [GPSIM_LABEL <label>]
#                       [ENVIRONMENT <var=value>] [RESOURCE_LOCK <name>]
#                       [TIMEOUT <seconds>] [COST <number>])
# Registers every GoogleTest suite of <target> as one CTest test named
# "<target>:<Suite>", which runs the suite's cases in one process
# (--gtest_filter=<Suite>.*). A process per case cost more in start-up
# (sanitizers, Qt) than many cases take to run. The suites are listed after
# each link, so adding a test needs no CMake edit. Suites whose names begin
# with "Gpsim" get GPSIM_LABEL instead of LABEL. The target's
# CROSSCOMPILING_EMULATOR, if any, runs the tests (not the listing). Tests
# of a higher COST start first when CTest has no times of its own yet (a
# fresh tree), so that long ones do not start last.
set(KOLVA_TEST_SUITES_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/KolvaListSuites.cmake")

function(kolva_add_test_suites target)
  cmake_parse_arguments(ARG "" "LABEL;GPSIM_LABEL;ENVIRONMENT;RESOURCE_LOCK;TIMEOUT;COST" "" ${ARGN})
  if(NOT ARG_GPSIM_LABEL)
    set(ARG_GPSIM_LABEL "${ARG_LABEL}")
  endif()
  set(ctest_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  get_target_property(emulator ${target} CROSSCOMPILING_EMULATOR)
  if(NOT emulator)
    set(emulator "")
  endif()
  # A list cannot cross the command line as it is; "|" stands for ";".
  string(REPLACE ";" "|" emulator "${emulator}")
  add_custom_command(TARGET ${target} POST_BUILD
    BYPRODUCTS "${ctest_file}"
    COMMAND "${CMAKE_COMMAND}"
      "-DTEST_TARGET=${target}"
      "-DTEST_EXECUTABLE=$<TARGET_FILE:${target}>"
      "-DTEST_EMULATOR=${emulator}"
      "-DTEST_WORKING_DIR=${CMAKE_CURRENT_BINARY_DIR}"
      "-DTEST_LABEL=${ARG_LABEL}"
      "-DTEST_GPSIM_LABEL=${ARG_GPSIM_LABEL}"
      "-DTEST_ENVIRONMENT=${ARG_ENVIRONMENT}"
      "-DTEST_RESOURCE_LOCK=${ARG_RESOURCE_LOCK}"
      "-DTEST_TIMEOUT=${ARG_TIMEOUT}"
      "-DTEST_COST=${ARG_COST}"
      "-DCTEST_FILE=${ctest_file}"
      -P "${KOLVA_TEST_SUITES_SCRIPT}"
    VERBATIM)
  # Until the target is built, CTest shows one test that says so.
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake")
  file(WRITE "${include_file}"
    "if(EXISTS [==[${ctest_file}]==])\n"
    "  include([==[${ctest_file}]==])\n"
    "else()\n"
    "  add_test([==[${target}_NOT_BUILT]==] [==[${target}_NOT_BUILT]==])\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
