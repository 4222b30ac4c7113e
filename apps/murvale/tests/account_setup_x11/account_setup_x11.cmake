# The encryption setup pages in the real murvale with the real murvale-sync against the loopback cloud, on a
# private Xvfb, driven with xdotool and read through the account window's item tree dump.
murvale_x11_test(murvale_account_setup_x11_tests SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/account_setup_x11/account_setup_x11_test.cpp
  LIBS murvale_appplugin PkgConfig::CURL INCLUDES ${PROJECT_SOURCE_DIR}/libs/cloud/tests/loopback
  DEFINITIONS MURVALE_LOOPBACK_CLOUD="${PROJECT_SOURCE_DIR}/libs/cloud/tests/loopback/loopback_cloud.py" DEPENDS murvale-sync murvale-dialog-helper)

# Restoring one computer's commands onto another through the restore page and the import review.
murvale_x11_test(murvale_account_restore_x11_tests SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/account_setup_x11/account_restore_x11_test.cpp
  LIBS murvale_appplugin PkgConfig::CURL INCLUDES ${PROJECT_SOURCE_DIR}/libs/cloud/tests/loopback
  DEFINITIONS MURVALE_LOOPBACK_CLOUD="${PROJECT_SOURCE_DIR}/libs/cloud/tests/loopback/loopback_cloud.py" DEPENDS murvale-sync)
