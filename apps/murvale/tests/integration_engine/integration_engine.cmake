# The desktop integration engine: the manifest, the managed desktop entries, the status check
# and apply jobs, Send To, the menu and folder scans, the system commands and web links; and the
# process tests that run the real program (cleanup mode, Send To between two instances).
file(GLOB integration_engine_test_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/integration_engine/*_test.cpp)
add_executable(murvale_integration_engine_tests ${integration_engine_test_srcs} ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_main.cpp)
set_target_properties(murvale_integration_engine_tests PROPERTIES AUTOMOC ON)
target_include_directories(murvale_integration_engine_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/integration_engine)
target_link_libraries(murvale_integration_engine_tests PRIVATE murvale_app murvale_appplugin GTest::gtest GTest::gmock)
target_compile_options(murvale_integration_engine_tests PRIVATE ${MURVALE_WARNINGS})
add_dependencies(murvale_integration_engine_tests murvale)
target_compile_definitions(murvale_integration_engine_tests PRIVATE
  MURVALE_EXE="$<TARGET_FILE:murvale>"
  MURVALE_IMPORT_PROBE_DIR="${CMAKE_BINARY_DIR}")
gtest_discover_tests(murvale_integration_engine_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
  PROPERTIES LABELS gui ENVIRONMENT "QT_QPA_PLATFORM=offscreen")

if(MURVALE_BUILD_BENCH)
  add_executable(integration_bench ${CMAKE_SOURCE_DIR}/bench/integration_bench.cpp)
  set_target_properties(integration_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  target_link_libraries(integration_bench PRIVATE murvale_app murvale_appplugin benchmark::benchmark)
  target_compile_options(integration_bench PRIVATE ${MURVALE_WARNINGS})
  add_executable(sendto_latency ${CMAKE_SOURCE_DIR}/bench/sendto_latency.cpp)
  set_target_properties(sendto_latency PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  add_dependencies(sendto_latency murvale)
  target_link_libraries(sendto_latency PRIVATE murvale_app murvale_appplugin)
  target_compile_options(sendto_latency PRIVATE ${MURVALE_WARNINGS})
  target_compile_definitions(sendto_latency PRIVATE MURVALE_EXE="$<TARGET_FILE:murvale>")
endif()
