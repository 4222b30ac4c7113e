# The devices page in the real murvale with the real murvale-sync against the loopback cloud, on a
# private Xvfb, driven with xdotool and read through the account window's item tree dump.
murvale_x11_test(murvale_account_devices_x11_tests SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/account_devices_x11/account_devices_x11_test.cpp
  LIBS murvale_appplugin PkgConfig::CURL INCLUDES ${PROJECT_SOURCE_DIR}/libs/cloud/tests/loopback
  DEFINITIONS MURVALE_LOOPBACK_CLOUD="${PROJECT_SOURCE_DIR}/libs/cloud/tests/loopback/loopback_cloud.py" DEPENDS murvale-sync)
