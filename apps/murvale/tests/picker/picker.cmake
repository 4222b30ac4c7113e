# The pick probe: any pick in either mode on a real (or offscreen) display, its outcome printed.
# The Xvfb tests, the dialog latency measurement and the browser window's tests start it.
add_executable(murvale-pick-probe ${CMAKE_CURRENT_SOURCE_DIR}/tests/picker/pick_probe_main.cpp)
target_link_libraries(murvale-pick-probe PRIVATE murvale_app murvale_appplugin)
target_compile_options(murvale-pick-probe PRIVATE ${MURVALE_WARNINGS})
if(TARGET murvale_app_tests)
  add_dependencies(murvale_app_tests murvale-pick-probe murvale-dialog-helper)
  target_compile_definitions(murvale_app_tests PRIVATE
    MURVALE_PICK_PROBE="$<TARGET_FILE:murvale-pick-probe>"
    MURVALE_DIALOG_HELPER="$<TARGET_FILE:murvale-dialog-helper>")
endif()

if(MURVALE_BUILD_BENCH)
  pkg_check_modules(MURVALE_PICK_XCB REQUIRED IMPORTED_TARGET xcb)
  add_executable(pick_dialog_latency ${CMAKE_SOURCE_DIR}/bench/pick_dialog_latency.cpp)
  set_target_properties(pick_dialog_latency PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  target_link_libraries(pick_dialog_latency PRIVATE murvale::platform PkgConfig::MURVALE_PICK_XCB)
  target_compile_definitions(pick_dialog_latency PRIVATE
    MURVALE_PICK_PROBE="$<TARGET_FILE:murvale-pick-probe>"
    MURVALE_DIALOG_HELPER="$<TARGET_FILE:murvale-dialog-helper>")
  target_compile_options(pick_dialog_latency PRIVATE ${MURVALE_WARNINGS})
  add_dependencies(pick_dialog_latency murvale-pick-probe murvale-dialog-helper)
endif()

if(MURVALE_BUILD_BENCH)
  # The built-in browser window's open and page-change latency, measured on a private Xvfb.
  add_executable(picker_browser_latency ${CMAKE_SOURCE_DIR}/bench/picker_browser_latency.cpp)
  set_target_properties(picker_browser_latency PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  target_link_libraries(picker_browser_latency PRIVATE murvale_app murvale_appplugin)
  target_compile_options(picker_browser_latency PRIVATE ${MURVALE_WARNINGS})
endif()
