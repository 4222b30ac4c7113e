# The account devices, history and security pages and the recovery key's clipboard copy: their
# GoogleTest program (every *_test.cpp of this folder), the clipboard probe that
# secret_clipboard_x11_test starts on a private X server, and the pages probe that
# account_pages_x11_test photographs through the real adapter.
set(murvale_account_devices_test_dir ${CMAKE_CURRENT_SOURCE_DIR}/tests/account_devices)
file(GLOB account_devices_test_srcs CONFIGURE_DEPENDS ${murvale_account_devices_test_dir}/*_test.cpp)
add_executable(murvale_account_devices_tests ${account_devices_test_srcs} ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_main.cpp)
target_include_directories(murvale_account_devices_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
target_link_libraries(murvale_account_devices_tests PRIVATE murvale_app murvale_appplugin Qt6::Test GTest::gtest)
target_compile_definitions(murvale_account_devices_tests PRIVATE MURVALE_BINARY_DIR="${CMAKE_BINARY_DIR}")
target_compile_options(murvale_account_devices_tests PRIVATE ${MURVALE_WARNINGS})
gtest_discover_tests(murvale_account_devices_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
  PROPERTIES LABELS gui ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_QUICK_BACKEND=software")

add_executable(murvale_secret_clipboard_probe ${murvale_account_devices_test_dir}/secret_clipboard_probe_main.cpp)
target_link_libraries(murvale_secret_clipboard_probe PRIVATE murvale_app murvale_appplugin)
target_compile_options(murvale_secret_clipboard_probe PRIVATE ${MURVALE_WARNINGS})

add_executable(murvale_account_pages_probe ${murvale_account_devices_test_dir}/account_pages_probe_main.cpp)
target_include_directories(murvale_account_pages_probe PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
target_link_libraries(murvale_account_pages_probe PRIVATE murvale_app murvale_appplugin)
target_compile_options(murvale_account_pages_probe PRIVATE ${MURVALE_WARNINGS})
add_dependencies(murvale_account_devices_tests murvale_secret_clipboard_probe murvale_account_pages_probe)
