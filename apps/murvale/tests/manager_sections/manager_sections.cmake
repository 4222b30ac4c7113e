# The command manager's edit sections and overlays offscreen, through the window's adapter with a
# fake controller that keeps the lists the way the real one does.
add_executable(murvale_manager_sections_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/manager_sections/manager_sections_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/manager_sections/manager_overlays_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_main.cpp)
set_target_properties(murvale_manager_sections_tests PROPERTIES AUTOMOC ON)
target_include_directories(murvale_manager_sections_tests PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR}/tests/manager_sections)
target_link_libraries(murvale_manager_sections_tests PRIVATE murvale_app murvale_appplugin Qt6::Test Qt6::QuickTest GTest::gtest GTest::gmock)
target_compile_definitions(murvale_manager_sections_tests PRIVATE
  MURVALE_SECTIONS_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/manager_sections/data"
  MURVALE_BINARY_DIR="${CMAKE_BINARY_DIR}")
target_compile_options(murvale_manager_sections_tests PRIVATE ${MURVALE_WARNINGS})
gtest_discover_tests(murvale_manager_sections_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
  PROPERTIES LABELS gui ENVIRONMENT "QT_QPA_PLATFORM=offscreen")

# The edit sections and overlays in the real program on a private Xvfb, driven with xdotool and
# read through the manager's item tree dump and the library.
murvale_x11_test(murvale_manager_sections_x11_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/manager_sections/manager_sections_x11_test.cpp)
