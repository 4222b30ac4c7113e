# The import review in the real murvale on a private Xvfb, driven with xdotool and read through the
# review window's item tree dump; the library checked with the sqlite3 program.
add_executable(murvale_review_x11_tests ${CMAKE_CURRENT_SOURCE_DIR}/tests/review_x11/review_x11_test.cpp)
target_link_libraries(murvale_review_x11_tests PRIVATE murvale_app GTest::gtest GTest::gtest_main)
target_include_directories(murvale_review_x11_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
target_compile_definitions(murvale_review_x11_tests PRIVATE MURVALE_BINARY_DIR="${CMAKE_BINARY_DIR}")
target_compile_options(murvale_review_x11_tests PRIVATE ${MURVALE_WARNINGS})
add_dependencies(murvale_review_x11_tests murvale murvale-dialog-helper)
gtest_discover_tests(murvale_review_x11_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
  PROPERTIES LABELS gui ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
