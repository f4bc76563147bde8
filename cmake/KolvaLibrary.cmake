# The headers most sources of each kind of target include, precompiled
# (KOLVA_PRECOMPILED_HEADERS): the product's engine libraries, its window
# libraries, the test programs, the window tests and journeys, and the
# benchmarks without and with windows.
set(KOLVA_PCH_STD <algorithm> <cstdint> <filesystem> <fstream> <functional> <map> <memory> <set>
  <sstream> <string> <string_view> <vector>)
set(KOLVA_PCH_ENGINE ${KOLVA_PCH_STD})
set(KOLVA_PCH_UI ${KOLVA_PCH_STD} <QtWidgets>)
set(KOLVA_PCH_TESTS ${KOLVA_PCH_STD} <gtest/gtest.h>)
set(KOLVA_PCH_UI_TESTS ${KOLVA_PCH_STD} <gtest/gtest.h> <QtWidgets> <QTest>)
set(KOLVA_PCH_BENCH ${KOLVA_PCH_STD} <benchmark/benchmark.h>)
set(KOLVA_PCH_UI_BENCH ${KOLVA_PCH_STD} <benchmark/benchmark.h> <QtWidgets>)

# kolva_precompile(<target> ENGINE|UI|TESTS|UI_TESTS|BENCH|UI_BENCH): the precompiled
# headers of the target's kind when KOLVA_PRECOMPILED_HEADERS is on. The
# targets of a kind compile with the same options (the product's, or the
# tests'), so they share one, built once by a small target of its own
# (kolva_headers_<kind>, made in the folder of the kind's first target):
# a target's own compile definitions may add to the header's but not
# differ from them, which is why no target of the tree builds it.
function(kolva_precompile target kind)
  if(NOT KOLVA_PRECOMPILED_HEADERS)
    return()
  endif()
  string(TOLOWER "kolva_headers_${kind}" donor)
  if(NOT TARGET ${donor})
    # As the targets of its kind are built: the tests and benchmarks are
    # programs (-fPIE with Qt) on their framework, the product's code
    # libraries.
    set(source "${CMAKE_BINARY_DIR}/${donor}.cpp")
    if(kind MATCHES "(TESTS|BENCH)$")
      if(kind MATCHES "TESTS$")
        set(framework GTest::gtest)
      else()
        set(framework benchmark::benchmark)
      endif()
      if(NOT EXISTS "${source}")
        file(WRITE "${source}" "// Precompiles the headers the ${kind} programs share.\nint main() { return 0; }\n")
      endif()
      add_executable(${donor} "${source}")
      target_link_libraries(${donor} PRIVATE ${framework})
    else()
      if(NOT EXISTS "${source}")
        file(WRITE "${source}" "// Precompiles the headers the product's libraries share.\n")
      endif()
      add_library(${donor} STATIC "${source}")
    endif()
    if(kind MATCHES "^UI")
      target_link_libraries(${donor} PRIVATE Qt6::Widgets)
    endif()
    if(kind STREQUAL "UI_TESTS")
      target_link_libraries(${donor} PRIVATE Qt6::Test)
    endif()
    set_target_properties(${donor} PROPERTIES UNITY_BUILD OFF)
    target_precompile_headers(${donor} PRIVATE ${KOLVA_PCH_${kind}})
  endif()
  target_precompile_headers(${target} REUSE_FROM ${donor})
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
    kolva_precompile(${name} ENGINE)
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${CMAKE_CURRENT_SOURCE_DIR}" "${CMAKE_SOURCE_DIR}")
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# kolva_test_suite(<label> [PATHS_AT_LINK] DEPS <libs...>)
# Every .cpp in tests/<label>/ goes into one GoogleTest binary, registered with
# CTest a test per suite under the label, so `ctest -L <label>` runs one
# subsystem. The paths of the tree are compile definitions of the binary
# (KOLVA_TEST_DIR, KOLVA_DATA_DIR), or with PATHS_AT_LINK functions of
# tests/common/TreePaths.h, linked from the small library kolva_tree_paths:
# its objects then hold no path of the tree, and a copy of the tree links
# them (KOLVA_LIBRARIES_FROM).
function(kolva_test_suite label)
  cmake_parse_arguments(ARG "PATHS_AT_LINK" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${label}/*.cpp")
  if(NOT srcs)
    return()
  endif()
  add_executable(${label}_tests ${srcs} "${CMAKE_CURRENT_SOURCE_DIR}/common/TestMain.cpp")
  target_link_libraries(${label}_tests PRIVATE ${ARG_DEPS} kolva_testsupport GTest::gtest)
  if(ARG_PATHS_AT_LINK)
    target_link_libraries(${label}_tests PRIVATE kolva_tree_paths)
  else()
    target_compile_definitions(${label}_tests PRIVATE
      KOLVA_TEST_DIR="${CMAKE_CURRENT_SOURCE_DIR}/${label}"
      KOLVA_DATA_DIR="${KOLVA_DATA_DIR}")
  endif()
  kolva_precompile(${label}_tests TESTS)
  # Tests that run gpsim (suites named Gpsim*) are labelled "<subsystem>-gpsim",
  # which both `ctest -L <subsystem>` and `ctest -L gpsim` select (-L is a regex).
  kolva_add_test_suites(${label}_tests LABEL ${label} GPSIM_LABEL "${label}-gpsim")
endfunction()

# KOLVA_LIBRARIES_FROM: the build tree of these same sources, configured as
# this one and built, whose libraries and objects this tree links instead
# of compiling them again (scripts/test-odd-path.sh builds its copy of the
# tree so). A target whose compile definitions hold a path of the tree (the
# data root of the build, a program of the tree) is compiled here all the
# same; the suites that run in a copy keep their paths in such small
# libraries (kolva_build_data_dir, kolva_tree_paths).
set(KOLVA_LIBRARIES_FROM "" CACHE PATH "A built tree of the same sources whose libraries and objects this tree links")

# kolva_folder_targets(<folder> <variable>): the targets of <folder> and its
# subfolders.
function(kolva_folder_targets folder variable)
  get_property(targets DIRECTORY "${folder}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subfolders DIRECTORY "${folder}" PROPERTY SUBDIRECTORIES)
  foreach(subfolder IN LISTS subfolders)
    kolva_folder_targets("${subfolder}" more)
    list(APPEND targets ${more})
  endforeach()
  set(${variable} ${targets} PARENT_SCOPE)
endfunction()

# kolva_list_objects(<folder>): writes the object files of every program of
# <folder> and its subfolders to objects/<program>.txt of the build tree,
# where a tree that links this one (KOLVA_LIBRARIES_FROM) finds them.
function(kolva_list_objects folder)
  kolva_folder_targets("${folder}" targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/objects/${target}.txt" CONTENT "$<TARGET_OBJECTS:${target}>")
    endif()
  endforeach()
endfunction()

# kolva_reuse_built(<folder>): the static libraries of <folder> and its
# subfolders, each turned into an empty library that links the one of
# KOLVA_LIBRARIES_FROM in its place (the usage requirements stay), and its
# programs linked from the objects of KOLVA_LIBRARIES_FROM, leaving out
# the targets whose definitions hold a path of the tree.
function(kolva_reuse_built folder)
  if(KOLVA_PRECOMPILED_HEADERS)
    message(FATAL_ERROR "KOLVA_LIBRARIES_FROM compiles too little to precompile headers: set KOLVA_PRECOMPILED_HEADERS=OFF")
  endif()
  set(empty "${CMAKE_BINARY_DIR}/kolva_reused_library.cpp")
  if(NOT EXISTS "${empty}")
    file(WRITE "${empty}" "// A library linked from another build tree of the same sources.\n")
  endif()
  kolva_folder_targets("${folder}" targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(definitions ${target} COMPILE_DEFINITIONS)
    string(FIND "${definitions}" "${CMAKE_SOURCE_DIR}" at_source)
    string(FIND "${definitions}" "${CMAKE_BINARY_DIR}" at_binary)
    string(FIND "${definitions}" "$<TARGET_FILE" at_program)
    if(at_source GREATER -1 OR at_binary GREATER -1 OR at_program GREATER -1)
      continue()
    endif()
    get_target_property(binary_dir ${target} BINARY_DIR)
    file(RELATIVE_PATH relative "${CMAKE_BINARY_DIR}" "${binary_dir}")
    if(type STREQUAL "STATIC_LIBRARY")
      set(archive "${KOLVA_LIBRARIES_FROM}/${relative}/${CMAKE_STATIC_LIBRARY_PREFIX}${target}${CMAKE_STATIC_LIBRARY_SUFFIX}")
      if(NOT EXISTS "${archive}")
        message(FATAL_ERROR "${archive} is not built (KOLVA_LIBRARIES_FROM)")
      endif()
      set_target_properties(${target} PROPERTIES SOURCES "${empty}" AUTOMOC OFF UNITY_BUILD OFF)
      target_link_libraries(${target} INTERFACE "${archive}")
    elseif(type STREQUAL "EXECUTABLE")
      set(list "${KOLVA_LIBRARIES_FROM}/objects/${target}.txt")
      if(NOT EXISTS "${list}")
        message(FATAL_ERROR "${list} is missing (KOLVA_LIBRARIES_FROM)")
      endif()
      file(READ "${list}" objects)
      # A program the other tree does not build (EXCLUDE_FROM_ALL) is
      # compiled here, if it is built at all.
      set(built TRUE)
      foreach(object IN LISTS objects)
        if(NOT EXISTS "${object}")
          set(built FALSE)
        endif()
      endforeach()
      if(NOT built)
        continue()
      endif()
      set_target_properties(${target} PROPERTIES SOURCES "${objects}" LINKER_LANGUAGE CXX AUTOMOC OFF
        UNITY_BUILD OFF)
    endif()
  endforeach()
endfunction()
