#pragma once
// A window's item tree as JSON, for tests that drive the real program from outside (under Xvfb,
// where Qt 6.4 shows no objectName through AT-SPI). Every item whose accessible id (its
// objectName) starts with the window's prefix becomes one entry, in tree order:
//   {"id", "role", "label", "value", "enabled", "checked", "visible", "focus", "x", "y", "width",
//    "height"}
// with `value` the accessible value (an input's shown text; masked inputs report none), the
// geometry in window coordinates, `checked` the accessible checked state (a chosen
// card), `visible` the effective visibility (opacity above 0 included) and `focus` whether the
// keyboard focus is on it or inside it; an item with a `down` property (a combo box, a button)
// adds it as "down".
//
// The dump is for tests only: it is written only when the window's variable names a file, to
// that file (replaced whole, never half-written), after each frame the window draws, at most about
// every 50 ms.

#include <QtCore/QJsonArray>
#include <QtCore/QString>

class QQuickWindow;

namespace murvale::app {

QJsonArray item_tree(QQuickWindow* window, const QString& prefix);

// Installs the dump when `variable` is set; does nothing otherwise.
void install_item_tree_dump(QQuickWindow* window, const char* variable, const QString& prefix);

}  // namespace murvale::app
