# Offscreen Qt Quick tests of the account window's setup and restore pages, run by the shared QML
# test runner; the screenshot test writes its PNGs into artifacts/account-pages.
set(murvale_account_pages_dir ${CMAKE_CURRENT_SOURCE_DIR}/tests/account_pages)
set(murvale_account_pages_shots ${CMAKE_BINARY_DIR}/artifacts/account-pages)
file(MAKE_DIRECTORY ${murvale_account_pages_shots})

file(GLOB murvale_account_pages_tests CONFIGURE_DEPENDS ${murvale_account_pages_dir}/tst_*.qml)
foreach(test_file ${murvale_account_pages_tests})
  get_filename_component(test_name ${test_file} NAME_WE)
  string(REPLACE "tst_" "" test_name ${test_name})
  add_test(NAME murvale_account_${test_name} COMMAND murvale_qml_tests -input ${test_file}
    WORKING_DIRECTORY ${murvale_account_pages_shots})
  set_tests_properties(murvale_account_${test_name} PROPERTIES LABELS gui
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_QUICK_BACKEND=software")
endforeach()
