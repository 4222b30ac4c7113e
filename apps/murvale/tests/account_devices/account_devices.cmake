# The account devices, history and security pages: the clipboard probe that
# secret_clipboard_x11_test starts on a private X server.
add_executable(murvale_secret_clipboard_probe ${CMAKE_CURRENT_SOURCE_DIR}/tests/account_devices/secret_clipboard_probe_main.cpp)
target_link_libraries(murvale_secret_clipboard_probe PRIVATE murvale_app murvale_appplugin)
target_compile_options(murvale_secret_clipboard_probe PRIVATE ${MURVALE_WARNINGS})
if(TARGET murvale_app_tests)
  add_dependencies(murvale_app_tests murvale_secret_clipboard_probe)
endif()
