# The desktop integration window photographed on a real X server: the probe program that
# integration_x11_test starts for the screenshots.
murvale_window_probe(murvale_integration_window_probe ${CMAKE_CURRENT_SOURCE_DIR}/tests/integration_window/integration_probe_main.cpp)
