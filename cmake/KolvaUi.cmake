# Qt windows. Engines stay free of Qt; each subsystem's windows are a
# separate library in its ui/ folder, and their tests run offscreen.
find_package(Qt6 REQUIRED COMPONENTS Widgets Test)

# kolva_ui_library(<name> DEPS <libs...>)
# Every .cpp of the folder (moc run on its headers), linked to Qt Widgets.
function(kolva_ui_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  add_library(${name} STATIC ${srcs})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_include_directories(${name} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}" "${CMAKE_SOURCE_DIR}")
  target_link_libraries(${name} PUBLIC Qt6::Widgets ${ARG_DEPS})
  kolva_precompile(${name} UI)
endfunction()

# kolva_ui_test_suite(<label> [PATHS_AT_LINK] DEPS <libs...>)
# tests/<label>/ui/*.cpp in one GoogleTest binary with a QApplication
# (tests/common/QtTestMain.cpp), registered under the label, run offscreen.
# PATHS_AT_LINK as for kolva_test_suite.
function(kolva_ui_test_suite label)
  cmake_parse_arguments(ARG "PATHS_AT_LINK" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${label}/ui/*.cpp")
  if(NOT srcs)
    return()
  endif()
  add_executable(${label}_ui_tests ${srcs} "${CMAKE_CURRENT_SOURCE_DIR}/common/QtTestMain.cpp"
    "${CMAKE_CURRENT_SOURCE_DIR}/common/QtTestSupport.cpp")
  set_target_properties(${label}_ui_tests PROPERTIES AUTOMOC ON)
  target_link_libraries(${label}_ui_tests PRIVATE ${ARG_DEPS} kolva_testsupport Qt6::Test GTest::gtest)
  if(ARG_PATHS_AT_LINK)
    target_link_libraries(${label}_ui_tests PRIVATE kolva_tree_paths)
  else()
    target_compile_definitions(${label}_ui_tests PRIVATE
      KOLVA_TEST_DIR="${CMAKE_CURRENT_SOURCE_DIR}/${label}"
      KOLVA_DATA_DIR="${KOLVA_DATA_DIR}"
      KOLVA_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
      KOLVA_BINARY_DIR="${CMAKE_BINARY_DIR}")
  endif()
  kolva_precompile(${label}_ui_tests UI_TESTS)
  kolva_add_test_suites(${label}_ui_tests LABEL ${label} ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
