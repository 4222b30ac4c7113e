# The launcher window on a real X server: the probe program that the Xvfb tests and the
# show-latency measurement start.
murvale_window_probe(murvale_launcher_window_probe ${CMAKE_CURRENT_SOURCE_DIR}/tests/launcher_window/probe_main.cpp)

if(MURVALE_BUILD_BENCH)
  pkg_check_modules(MURVALE_LAUNCHER_XCB REQUIRED IMPORTED_TARGET xcb)
  add_executable(launcher_show_latency ${CMAKE_SOURCE_DIR}/bench/launcher_show_latency.cpp)
  set_target_properties(launcher_show_latency PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  target_link_libraries(launcher_show_latency PRIVATE murvale::platform PkgConfig::MURVALE_LAUNCHER_XCB)
  target_compile_definitions(launcher_show_latency PRIVATE
    MURVALE_LAUNCHER_PROBE="$<TARGET_FILE:murvale_launcher_window_probe>")
  target_compile_options(launcher_show_latency PRIVATE ${MURVALE_WARNINGS})
  add_dependencies(launcher_show_latency murvale_launcher_window_probe)
endif()
