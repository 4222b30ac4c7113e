# The desktop integration window photographed on a real X server: the probe program that
# integration_x11_test starts for the screenshots.
add_executable(murvale_integration_window_probe ${CMAKE_CURRENT_SOURCE_DIR}/tests/integration_window/integration_probe_main.cpp)
target_link_libraries(murvale_integration_window_probe PRIVATE murvale_app murvale_appplugin)
target_compile_options(murvale_integration_window_probe PRIVATE ${MURVALE_WARNINGS})
if(TARGET murvale_app_tests)
  add_dependencies(murvale_app_tests murvale_integration_window_probe)
endif()
