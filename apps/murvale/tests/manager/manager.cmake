# The command manager's controller, driven through a recording fake of its window over the real
# runtime data service; and the filter benchmark.
file(GLOB manager_test_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/manager/*_test.cpp)
add_executable(murvale_manager_tests ${manager_test_srcs} ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_main.cpp)
set_target_properties(murvale_manager_tests PROPERTIES AUTOMOC ON)
target_include_directories(murvale_manager_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR}/tests/manager)
target_link_libraries(murvale_manager_tests PRIVATE murvale_app murvale_appplugin Qt6::Test GTest::gtest GTest::gmock)
# The list keys test drives the real window, through the offscreen helpers of the window tests.
target_compile_definitions(murvale_manager_tests PRIVATE MURVALE_BINARY_DIR="${CMAKE_BINARY_DIR}")
target_compile_options(murvale_manager_tests PRIVATE ${MURVALE_WARNINGS})
gtest_discover_tests(murvale_manager_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
  PROPERTIES LABELS gui ENVIRONMENT "QT_QPA_PLATFORM=offscreen")

if(MURVALE_BUILD_BENCH)
  add_executable(manager_filters_bench ${CMAKE_SOURCE_DIR}/bench/manager_filters_bench.cpp)
  set_target_properties(manager_filters_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  target_include_directories(manager_filters_bench PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests/manager)
  target_link_libraries(manager_filters_bench PRIVATE murvale_app murvale_appplugin benchmark::benchmark)
  target_compile_options(manager_filters_bench PRIVATE ${MURVALE_WARNINGS})
endif()

# The edit form in the real window with the real controller.
if(MURVALE_BUILD_BENCH)
  add_executable(manager_edit_form_bench ${CMAKE_SOURCE_DIR}/bench/manager_edit_form_bench.cpp)
  set_target_properties(manager_edit_form_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  target_link_libraries(manager_edit_form_bench PRIVATE murvale_app murvale_appplugin Qt6::Test benchmark::benchmark)
  target_compile_options(manager_edit_form_bench PRIVATE ${MURVALE_WARNINGS})
endif()
