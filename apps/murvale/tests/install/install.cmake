# `cmake --install` into a temporary prefix: the three programs side by side in bin/, the icon in
# the hicolor theme, and the installed helper runs from there. Once per pipeline is enough: the
# sanitizer builds' programs are several times larger and install the same way.
if(NOT MURVALE_SANITIZE AND NOT MURVALE_TSAN)
  add_test(NAME murvale.install
    COMMAND ${MURVALE_TEST_LAUNCHER} ${CMAKE_CURRENT_SOURCE_DIR}/tests/install/install_test.sh ${CMAKE_COMMAND} ${CMAKE_BINARY_DIR})
  set_tests_properties(murvale.install PROPERTIES LABELS gui)
endif()
