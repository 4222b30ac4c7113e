# The account window's controller against a recording fake window and a scripted sync host, on a
# real runtime service; and the real program's pieces with murvale-sync and the loopback cloud.
file(GLOB account_test_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/account/*.cpp)
add_executable(murvale_account_tests ${account_test_srcs} ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_main.cpp)
set_target_properties(murvale_account_tests PROPERTIES AUTOMOC ON)
target_link_libraries(murvale_account_tests PRIVATE murvale_app murvale_appplugin Qt6::Test GTest::gtest
  PkgConfig::CURL PkgConfig::SQLITE3)
target_include_directories(murvale_account_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/account ${PROJECT_SOURCE_DIR}/libs/cloud/tests/loopback)
target_compile_definitions(murvale_account_tests PRIVATE
  MURVALE_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
  MURVALE_BINARY_DIR="${CMAKE_BINARY_DIR}"
  MURVALE_LOOPBACK_CLOUD="${PROJECT_SOURCE_DIR}/libs/cloud/tests/loopback/loopback_cloud.py")
target_compile_options(murvale_account_tests PRIVATE ${MURVALE_WARNINGS})
add_dependencies(murvale_account_tests murvale-sync)
gtest_discover_tests(murvale_account_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
  PROPERTIES LABELS account ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
