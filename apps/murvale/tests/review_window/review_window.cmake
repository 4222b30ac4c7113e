# The import review window photographed on a real X server: the probe program that
# review_window_x11_test starts for the screenshots.
add_executable(murvale_review_window_probe ${CMAKE_CURRENT_SOURCE_DIR}/tests/review_window/review_probe_main.cpp)
target_link_libraries(murvale_review_window_probe PRIVATE murvale_app murvale_appplugin)
target_compile_options(murvale_review_window_probe PRIVATE ${MURVALE_WARNINGS})
if(TARGET murvale_app_tests)
  add_dependencies(murvale_app_tests murvale_review_window_probe)
endif()
