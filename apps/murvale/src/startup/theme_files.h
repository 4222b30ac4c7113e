#pragma once
// What the desktop's themes would have Qt and the X libraries read on their own while the library
// is open. Any close of a descriptor of the library drops this process's locks on it, and a theme
// file may be a link to it.

#include <QIcon>

namespace murvale::app {

// The tray's icon from the desktop's icon theme, every theme file read through the file gate;
// null when the theme has none.
QIcon gated_theme_tray_icon();

// Loads every standard cursor shape once. The X cursor library reads the cursor theme's files
// (index.theme under ~/.icons among them) the first time a shape is shown and keeps the cursor;
// called before the library opens, nothing of the theme is read while it is open.
void load_cursor_shapes();

}  // namespace murvale::app
