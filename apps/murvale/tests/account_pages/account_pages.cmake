# The sign-in and unlock pages offscreen in a stand-in of the account window root: what assistive
# technology reads of their inputs, and the light and dark screenshots of their states.
add_executable(murvale_account_pages_tests ${CMAKE_CURRENT_SOURCE_DIR}/tests/account_pages/account_pages_test.cpp)
set_target_properties(murvale_account_pages_tests PROPERTIES AUTOMOC ON)
target_link_libraries(murvale_account_pages_tests PRIVATE murvale_app murvale_appplugin Qt6::Test GTest::gtest)
target_compile_definitions(murvale_account_pages_tests PRIVATE
  MURVALE_QML_TEST_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/qml"
  MURVALE_BINARY_DIR="${CMAKE_BINARY_DIR}")
target_compile_options(murvale_account_pages_tests PRIVATE ${MURVALE_WARNINGS})
gtest_discover_tests(murvale_account_pages_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
  PROPERTIES LABELS gui ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_QUICK_BACKEND=software")
