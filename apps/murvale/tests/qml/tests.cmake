# Offscreen Qt Quick tests of the shared UI components, and the component gallery rendered to PNG.
set(murvale_qml_test_dir ${CMAKE_CURRENT_SOURCE_DIR}/tests/qml)

add_executable(murvale_qml_tests ${murvale_qml_test_dir}/qml_test_main.cpp)
set_target_properties(murvale_qml_tests PROPERTIES AUTOMOC ON)
target_link_libraries(murvale_qml_tests PRIVATE murvale_app murvale_appplugin Qt6::QuickTest)
target_compile_options(murvale_qml_tests PRIVATE ${MURVALE_WARNINGS})

file(GLOB murvale_qml_test_files CONFIGURE_DEPENDS ${murvale_qml_test_dir}/tst_*.qml)
foreach(test_file ${murvale_qml_test_files})
  get_filename_component(test_name ${test_file} NAME_WE)
  string(REPLACE "tst_" "" test_name ${test_name})
  add_test(NAME murvale_qml_${test_name} COMMAND murvale_qml_tests -input ${test_file})
  set_tests_properties(murvale_qml_${test_name} PROPERTIES LABELS gui
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_QUICK_BACKEND=software")
endforeach()
# The recovery key's inputs where fontconfig has no rule for Windows face names: every character
# still takes one advance.
add_test(NAME murvale_qml_account_unlock.generic_fonts_only
  COMMAND murvale_qml_tests -input ${murvale_qml_test_dir}/tst_account_unlock.qml
          AccountUnlock::test_inputs_echo_and_font)
set_tests_properties(murvale_qml_account_unlock.generic_fonts_only PROPERTIES LABELS gui
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_QUICK_BACKEND=software;FONTCONFIG_FILE=${CMAKE_CURRENT_SOURCE_DIR}/tests/data/fonts-generic-only.conf")

add_executable(murvale_ui_gallery ${murvale_qml_test_dir}/gallery_main.cpp)
target_link_libraries(murvale_ui_gallery PRIVATE murvale_app murvale_appplugin)
target_compile_options(murvale_ui_gallery PRIVATE ${MURVALE_WARNINGS})
add_test(NAME murvale_ui_gallery
  COMMAND murvale_ui_gallery ${murvale_qml_test_dir}/gallery/Gallery.qml ${CMAKE_BINARY_DIR}/artifacts/ui-gallery)
set_tests_properties(murvale_ui_gallery PROPERTIES LABELS gui
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_QUICK_BACKEND=software")

add_executable(murvale_ui_support_tests ${murvale_qml_test_dir}/ui_support_tests.cpp)
target_link_libraries(murvale_ui_support_tests PRIVATE murvale_app murvale_appplugin Qt6::Test GTest::gtest)
target_compile_options(murvale_ui_support_tests PRIVATE ${MURVALE_WARNINGS})
gtest_discover_tests(murvale_ui_support_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
  PROPERTIES LABELS gui ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_QUICK_BACKEND=software")
