# The launcher's rows, menu, failure banner and empty state photographed on a real X server: the
# probe program that launcher_rows_x11_test starts.
murvale_window_probe(murvale_launcher_rows_probe ${CMAKE_CURRENT_SOURCE_DIR}/tests/launcher_rows/rows_probe_main.cpp)
