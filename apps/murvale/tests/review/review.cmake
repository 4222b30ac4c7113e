# The import review session, driven through a recording fake of its window over the real runtime
# data service; and the benchmark of one row action on a large batch.
file(GLOB review_test_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/review/*_test.cpp)
add_executable(murvale_review_tests ${review_test_srcs} ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_main.cpp)
set_target_properties(murvale_review_tests PROPERTIES AUTOMOC ON)
target_include_directories(murvale_review_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/manager ${CMAKE_CURRENT_SOURCE_DIR}/tests/review)
target_link_libraries(murvale_review_tests PRIVATE murvale_app murvale_appplugin GTest::gtest GTest::gmock)
target_compile_options(murvale_review_tests PRIVATE ${MURVALE_WARNINGS})
gtest_discover_tests(murvale_review_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
  PROPERTIES LABELS gui ENVIRONMENT "QT_QPA_PLATFORM=offscreen")

if(MURVALE_BUILD_BENCH)
  add_executable(review_rows_bench ${CMAKE_SOURCE_DIR}/bench/review_rows_bench.cpp)
  set_target_properties(review_rows_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  target_include_directories(review_rows_bench PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests/review)
  target_link_libraries(review_rows_bench PRIVATE murvale_app murvale_appplugin benchmark::benchmark)
  target_compile_options(review_rows_bench PRIVATE ${MURVALE_WARNINGS})
endif()
