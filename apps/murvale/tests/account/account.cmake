# The account window: its controller against a recording fake window and a scripted sync host on a
# real runtime service, and the real program's pieces with murvale-sync and the loopback cloud; its
# shell and pages offscreen through the real adapter (every *_test.cpp of this folder goes into the
# one executable); the probe program that the Xvfb test drives with xdotool and photographs; and
# the window's latency measurement.
set(murvale_account_test_dir ${CMAKE_CURRENT_SOURCE_DIR}/tests/account)
file(GLOB account_test_srcs CONFIGURE_DEPENDS ${murvale_account_test_dir}/*_test.cpp)
add_executable(murvale_account_tests ${account_test_srcs} ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_main.cpp)
set_target_properties(murvale_account_tests PROPERTIES AUTOMOC ON)
target_include_directories(murvale_account_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR}/tests ${murvale_account_test_dir}
  ${PROJECT_SOURCE_DIR}/libs/cloud/tests/loopback)
target_link_libraries(murvale_account_tests PRIVATE murvale_app murvale_appplugin murvale_x11_test_support Qt6::Test GTest::gtest GTest::gmock
  PkgConfig::CURL PkgConfig::SQLITE3)
target_compile_definitions(murvale_account_tests PRIVATE
  MURVALE_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
  MURVALE_BINARY_DIR="${CMAKE_BINARY_DIR}"
  MURVALE_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
  MURVALE_LOOPBACK_CLOUD="${PROJECT_SOURCE_DIR}/libs/cloud/tests/loopback/loopback_cloud.py")
target_compile_options(murvale_account_tests PRIVATE ${MURVALE_WARNINGS})
add_dependencies(murvale_account_tests murvale murvale-sync)
gtest_discover_tests(murvale_account_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
  PROPERTIES LABELS gui ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_QUICK_BACKEND=software")

add_executable(murvale_account_window_probe ${murvale_account_test_dir}/account_probe_main.cpp)
target_include_directories(murvale_account_window_probe PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
target_link_libraries(murvale_account_window_probe PRIVATE murvale_app murvale_appplugin)
target_compile_options(murvale_account_window_probe PRIVATE ${MURVALE_WARNINGS})
add_dependencies(murvale_account_tests murvale_account_window_probe)

if(MURVALE_BUILD_BENCH)
  # Building, showing and switching pages of the account window under Xvfb (a measurement program).
  add_executable(account_window_latency ${CMAKE_SOURCE_DIR}/bench/account_window_latency.cpp)
  set_target_properties(account_window_latency PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  target_link_libraries(account_window_latency PRIVATE murvale_app murvale_appplugin murvale::platform)
  target_compile_options(account_window_latency PRIVATE ${MURVALE_WARNINGS})
endif()
