# The sync host inside the main program: the status line and runner on a test event loop, and the
# real murvale with the real murvale-sync against the loopback cloud.
file(GLOB sync_app_test_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/sync/*.cpp)
add_executable(murvale_sync_app_tests ${sync_app_test_srcs} ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_main.cpp)
target_link_libraries(murvale_sync_app_tests PRIVATE murvale_app murvale_appplugin Qt6::Test GTest::gtest
  PkgConfig::CURL PkgConfig::SQLITE3)
target_include_directories(murvale_sync_app_tests PRIVATE ${PROJECT_SOURCE_DIR}/libs/cloud/tests/loopback)
target_compile_definitions(murvale_sync_app_tests PRIVATE
  MURVALE_BINARY_DIR="${CMAKE_BINARY_DIR}"
  MURVALE_LOOPBACK_CLOUD="${PROJECT_SOURCE_DIR}/libs/cloud/tests/loopback/loopback_cloud.py")
target_compile_options(murvale_sync_app_tests PRIVATE ${MURVALE_WARNINGS})
add_dependencies(murvale_sync_app_tests murvale murvale-sync)
gtest_discover_tests(murvale_sync_app_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
  PROPERTIES LABELS sync_host ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
if(TARGET murvale_sync_stub)
  add_dependencies(murvale_sync_app_tests murvale_sync_stub)
  target_compile_definitions(murvale_sync_app_tests PRIVATE MURVALE_SYNC_STUB="$<TARGET_FILE:murvale_sync_stub>")
endif()
