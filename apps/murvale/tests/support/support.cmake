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
