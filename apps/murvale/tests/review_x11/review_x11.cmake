# The import review in the real murvale on a private Xvfb, driven with xdotool and read through the
# review window's item tree dump; the library checked with the sqlite3 program.
murvale_x11_test(murvale_review_x11_tests SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/review_x11/review_x11_test.cpp
  DEPENDS murvale-dialog-helper)
