# What the tests that drive the real program (or a probe program) on a private X server share:
# the display and its environment, starting and stopping the program, xdotool, the item-tree dump,
# the database read-only, and the test programs' main. Each such test target links it.
add_library(murvale_x11_test_support STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/support/database.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/support/program.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/support/x11_main.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/support/x11_session.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/support/xdotool.cpp)
target_include_directories(murvale_x11_test_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/tests)
target_link_libraries(murvale_x11_test_support PUBLIC murvale::platform murvale::core nlohmann_json::nlohmann_json
  PRIVATE Qt6::Gui GTest::gtest)
target_compile_definitions(murvale_x11_test_support PRIVATE MURVALE_PROGRAM_DIR="${MURVALE_PROGRAM_DIR}")
target_compile_options(murvale_x11_test_support PRIVATE ${MURVALE_WARNINGS})

# murvale_x11_test(NAME SOURCES file... [LIBS lib...] [INCLUDES dir...] [DEFINITIONS def...]
#                  [DEPENDS target...]): a test program of its own that drives the built murvale
# (built first, with the DEPENDS) on a private X server; its tests are labelled gui. A source
# with its own main calls run_x11_tests (support/x11_main.h).
function(murvale_x11_test name)
  cmake_parse_arguments(arg "" "" "SOURCES;LIBS;INCLUDES;DEFINITIONS;DEPENDS" ${ARGN})
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE murvale_app murvale_x11_test_support GTest::gtest ${arg_LIBS})
  target_include_directories(${name} PRIVATE ${arg_INCLUDES})
  target_compile_definitions(${name} PRIVATE MURVALE_BINARY_DIR="${CMAKE_BINARY_DIR}" ${arg_DEFINITIONS})
  target_compile_options(${name} PRIVATE ${MURVALE_WARNINGS})
  add_dependencies(${name} murvale ${arg_DEPENDS})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS gui ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# murvale_window_probe(NAME SOURCE): a probe program that shows a window on a real X server for a
# test in murvale_app_tests to photograph or drive (built before murvale_app_tests).
function(murvale_window_probe name source)
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE murvale_app murvale_appplugin)
  target_compile_options(${name} PRIVATE ${MURVALE_WARNINGS})
  if(TARGET murvale_app_tests)
    add_dependencies(murvale_app_tests ${name})
  endif()
endfunction()
