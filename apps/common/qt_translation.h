#pragma once
// Qt's own texts (standard dialog buttons, the file dialog, a text field's context menu) in
// Simplified Chinese, as the rest of the interface, whatever the system's language.

class QCoreApplication;

namespace murvale {

// Loads Qt's Chinese translation from Qt's translations folder into `app`. False when the
// translation is not installed; Qt's texts then stay English.
bool install_qt_chinese_translation(QCoreApplication& app);

}  // namespace murvale
