# `cmake --install` into a temporary prefix: the three programs side by side in bin/, the icon in
# the hicolor theme, and the installed programs run from there.
add_test(NAME murvale.install
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/install/install_test.sh ${CMAKE_COMMAND} ${CMAKE_BINARY_DIR})
set_tests_properties(murvale.install PROPERTIES LABELS gui)
