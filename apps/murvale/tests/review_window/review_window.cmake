# The import review window photographed on a real X server: the probe program that
# review_window_x11_test starts for the screenshots.
murvale_window_probe(murvale_review_window_probe ${CMAKE_CURRENT_SOURCE_DIR}/tests/review_window/review_probe_main.cpp)
