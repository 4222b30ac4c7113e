# The sign-in page in the real murvale with the real murvale-sync against the loopback cloud, on a
# private Xvfb, driven with xdotool and read through the account window's item tree dump.
add_executable(murvale_account_signin_x11_tests ${CMAKE_CURRENT_SOURCE_DIR}/tests/account_signin_x11/account_signin_x11_test.cpp)
target_link_libraries(murvale_account_signin_x11_tests PRIVATE murvale_app murvale_appplugin murvale_x11_test_support GTest::gtest PkgConfig::CURL)
target_include_directories(murvale_account_signin_x11_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/libs/cloud/tests/loopback)
target_compile_definitions(murvale_account_signin_x11_tests PRIVATE
  MURVALE_BINARY_DIR="${CMAKE_BINARY_DIR}"
  MURVALE_LOOPBACK_CLOUD="${PROJECT_SOURCE_DIR}/libs/cloud/tests/loopback/loopback_cloud.py")
target_compile_options(murvale_account_signin_x11_tests PRIVATE ${MURVALE_WARNINGS})
add_dependencies(murvale_account_signin_x11_tests murvale murvale-sync)
gtest_discover_tests(murvale_account_signin_x11_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
  PROPERTIES LABELS gui ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
