# No window family reaches into another one's folder, and the shared services reach into none.
add_test(NAME murvale.layering
  COMMAND ${MURVALE_TEST_LAUNCHER} ${CMAKE_CURRENT_SOURCE_DIR}/tests/layering/layering_test.sh ${CMAKE_CURRENT_SOURCE_DIR}/src)
