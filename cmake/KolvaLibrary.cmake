# The standard headers most sources include; the start of every
# precompiled header (KOLVA_PRECOMPILED_HEADERS).
set(KOLVA_PCH_STD <algorithm> <cstdint> <filesystem> <fstream> <functional> <map> <memory> <set>
  <sstream> <string> <string_view> <vector>)

# kolva_precompile(<target> <headers...>): precompiled headers for the
# target when KOLVA_PRECOMPILED_HEADERS is on.
function(kolva_precompile target)
  if(KOLVA_PRECOMPILED_HEADERS)
    target_precompile_headers(${target} PRIVATE ${KOLVA_PCH_STD} ${ARGN})
  endif()
endfunction()

# kolva_engine_library(<name> DEPS <libs...>)
# One static library per subsystem folder; its sources are every .cpp in the
# folder (not in subfolders), so adding a unit needs no CMake edit.
function(kolva_engine_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}" "${CMAKE_SOURCE_DIR}")
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    kolva_precompile(${name})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${CMAKE_CURRENT_SOURCE_DIR}" "${CMAKE_SOURCE_DIR}")
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# kolva_test_suite(<label> DEPS <libs...>)
# Every .cpp in tests/<label>/ goes into one GoogleTest binary, registered with
# CTest a test per suite under the label, so `ctest -L <label>` runs one
# subsystem.
function(kolva_test_suite label)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${label}/*.cpp")
  if(NOT srcs)
    return()
  endif()
  add_executable(${label}_tests ${srcs} "${CMAKE_CURRENT_SOURCE_DIR}/common/TestMain.cpp")
  target_link_libraries(${label}_tests PRIVATE ${ARG_DEPS} kolva_testsupport GTest::gtest)
  target_compile_definitions(${label}_tests PRIVATE
    KOLVA_TEST_DIR="${CMAKE_CURRENT_SOURCE_DIR}/${label}"
    KOLVA_DATA_DIR="${KOLVA_DATA_DIR}")
  kolva_precompile(${label}_tests <gtest/gtest.h>)
  # Tests that run gpsim (suites named Gpsim*) are labelled "<subsystem>-gpsim",
  # which both `ctest -L <subsystem>` and `ctest -L gpsim` select (-L is a regex).
  kolva_add_test_suites(${label}_tests LABEL ${label} GPSIM_LABEL "${label}-gpsim")
endfunction()

# KOLVA_LIBRARIES_FROM: the build tree of these same sources, configured as
# this one and built, whose product libraries this tree links instead of
# compiling them again (scripts/test-odd-path.sh builds its copy of the
# tree so). A library whose compile definitions hold a path of the tree
# (the data root of the build) is compiled here all the same.
set(KOLVA_LIBRARIES_FROM "" CACHE PATH "A built tree of the same sources whose product libraries this tree links")

# kolva_reuse_libraries(<folder>): the static libraries of <folder> and its
# subfolders, each turned into an empty library that links the one of
# KOLVA_LIBRARIES_FROM in its place (the usage requirements stay).
function(kolva_reuse_libraries folder)
  set(empty "${CMAKE_BINARY_DIR}/kolva_reused_library.cpp")
  if(NOT EXISTS "${empty}")
    file(WRITE "${empty}" "// A library linked from another build tree of the same sources.\n")
  endif()
  get_property(targets DIRECTORY "${folder}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(binary_dir DIRECTORY "${folder}" PROPERTY BINARY_DIR)
  file(RELATIVE_PATH relative "${CMAKE_BINARY_DIR}" "${binary_dir}")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(definitions ${target} COMPILE_DEFINITIONS)
    string(FIND "${definitions}" "${CMAKE_SOURCE_DIR}" at_source)
    string(FIND "${definitions}" "${CMAKE_BINARY_DIR}" at_binary)
    if(NOT type STREQUAL "STATIC_LIBRARY" OR at_source GREATER -1 OR at_binary GREATER -1)
      continue()
    endif()
    set(archive "${KOLVA_LIBRARIES_FROM}/${relative}/${CMAKE_STATIC_LIBRARY_PREFIX}${target}${CMAKE_STATIC_LIBRARY_SUFFIX}")
    if(NOT EXISTS "${archive}")
      message(FATAL_ERROR "${archive} is not built (KOLVA_LIBRARIES_FROM)")
    endif()
    set_target_properties(${target} PROPERTIES SOURCES "${empty}" AUTOMOC OFF PRECOMPILE_HEADERS "")
    target_link_libraries(${target} INTERFACE "${archive}")
  endforeach()
  get_property(subfolders DIRECTORY "${folder}" PROPERTY SUBDIRECTORIES)
  foreach(subfolder IN LISTS subfolders)
    kolva_reuse_libraries("${subfolder}")
  endforeach()
endfunction()
