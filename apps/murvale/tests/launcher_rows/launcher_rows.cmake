# The launcher's rows, menu, failure banner and empty state photographed on a real X server: the
# probe program that launcher_rows_x11_test starts.
add_executable(murvale_launcher_rows_probe ${CMAKE_CURRENT_SOURCE_DIR}/tests/launcher_rows/rows_probe_main.cpp)
target_link_libraries(murvale_launcher_rows_probe PRIVATE murvale_app murvale_appplugin)
target_compile_options(murvale_launcher_rows_probe PRIVATE ${MURVALE_WARNINGS})
if(TARGET murvale_app_tests)
  add_dependencies(murvale_app_tests murvale_launcher_rows_probe)
endif()
