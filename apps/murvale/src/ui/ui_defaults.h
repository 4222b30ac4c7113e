#pragma once
// Process-wide defaults of the UI: the UI font for every text that names no family of its own, and
// masked inputs that keep their text from assistive technology.
// Call once after the QGuiApplication exists and before the first window loads.

namespace murvale::app {

// The UI face is "Microsoft YaHei UI" (Theme.fontFamily). Where that face is not installed, as on
// Linux, the name is mapped to Noto Sans CJK SC so that Latin and Chinese share one face.
void install_ui_defaults();

}  // namespace murvale::app
