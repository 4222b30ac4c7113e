# The settings and About windows photographed on a real X server: the probe program that
# settings_x11_test starts for the screenshots.
murvale_window_probe(murvale_settings_window_probe ${CMAKE_CURRENT_SOURCE_DIR}/tests/settings_window/settings_probe_main.cpp)
