# The startup recovery window photographed on a real X server: the probe program that
# recovery_x11_test starts for the screenshots.
murvale_window_probe(murvale_recovery_window_probe ${CMAKE_CURRENT_SOURCE_DIR}/tests/recovery_window/recovery_probe_main.cpp)
