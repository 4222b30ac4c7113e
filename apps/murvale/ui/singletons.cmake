# Process-wide QML singletons of the shared UI components.
set_source_files_properties(
  ui/components/Theme.qml
  ui/components/Icons.qml
  PROPERTIES QT_QML_SINGLETON_TYPE TRUE)
