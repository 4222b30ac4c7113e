# The account devices, history and security pages and the recovery key's clipboard copy.
set(murvale_account_devices_test_dir ${CMAKE_CURRENT_SOURCE_DIR}/tests/account_devices)

# The clipboard copy on its own, so that it builds quickly (the sanitizer build too): its tests,
# and the probe that secret_clipboard_x11_test starts on a private X server.
add_executable(murvale_secret_clipboard_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/src/account/secret_clipboard.cpp
  ${murvale_account_devices_test_dir}/secret_clipboard_test.cpp
  ${murvale_account_devices_test_dir}/secret_clipboard_x11_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_main.cpp)
target_include_directories(murvale_secret_clipboard_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_link_libraries(murvale_secret_clipboard_tests PRIVATE murvale::platform murvale_x11_test_support Qt6::Widgets GTest::gtest)
target_compile_definitions(murvale_secret_clipboard_tests PRIVATE MURVALE_BINARY_DIR="${CMAKE_BINARY_DIR}")
target_compile_options(murvale_secret_clipboard_tests PRIVATE ${MURVALE_WARNINGS})
gtest_discover_tests(murvale_secret_clipboard_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
  PROPERTIES LABELS gui ENVIRONMENT "QT_QPA_PLATFORM=offscreen")

add_executable(murvale_secret_clipboard_probe
  ${CMAKE_CURRENT_SOURCE_DIR}/src/account/secret_clipboard.cpp
  ${murvale_account_devices_test_dir}/secret_clipboard_probe_main.cpp)
target_include_directories(murvale_secret_clipboard_probe PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_link_libraries(murvale_secret_clipboard_probe PRIVATE murvale::core Qt6::Gui)
target_compile_options(murvale_secret_clipboard_probe PRIVATE ${MURVALE_WARNINGS})
add_dependencies(murvale_secret_clipboard_tests murvale_secret_clipboard_probe)

# The pages photographed through the real adapter: the probe and the test that runs it.
add_executable(murvale_account_devices_tests
  ${murvale_account_devices_test_dir}/account_pages_x11_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_main.cpp)
target_link_libraries(murvale_account_devices_tests PRIVATE murvale_x11_test_support Qt6::Widgets GTest::gtest)
target_compile_definitions(murvale_account_devices_tests PRIVATE MURVALE_BINARY_DIR="${CMAKE_BINARY_DIR}")
target_compile_options(murvale_account_devices_tests PRIVATE ${MURVALE_WARNINGS})
gtest_discover_tests(murvale_account_devices_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
  PROPERTIES LABELS gui ENVIRONMENT "QT_QPA_PLATFORM=offscreen")

add_executable(murvale_account_pages_probe ${murvale_account_devices_test_dir}/account_pages_probe_main.cpp)
target_include_directories(murvale_account_pages_probe PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
target_link_libraries(murvale_account_pages_probe PRIVATE murvale_app murvale_appplugin)
target_compile_options(murvale_account_pages_probe PRIVATE ${MURVALE_WARNINGS})
add_dependencies(murvale_account_devices_tests murvale_account_pages_probe)
