#pragma once
// A window's item tree as JSON, for tests that drive the real program from outside (under Xvfb,
// where Qt 6.4 shows no objectName through AT-SPI). Every item whose accessible id (its
// objectName) starts with the window's prefix ("manager.", "account.") becomes one entry, in tree
// order:
//   {"id", "role", "label", "value", "enabled", "visible", "focus", "x", "y", "width", "height"}
// with `value` the accessible value (an input's shown text; masked inputs report their mask), the
// geometry in window coordinates, `visible` the effective visibility (opacity above 0 included)
// and `focus` whether the keyboard focus is on it or inside it.
//
// The dump is for tests only: it is written only when the window's variable names a file, to that
// file (replaced whole, never half-written), after each frame the window draws, at most about
// every 50 ms.

#include <QtCore/QJsonArray>
#include <QtCore/QString>

class QQuickWindow;

namespace murvale::app {

QJsonArray item_tree(QQuickWindow* window, const QString& id_prefix);

// Installs the dump when `file_variable` is set in the environment; does nothing otherwise.
void install_item_tree_dump(QQuickWindow* window, const char* file_variable, const QString& id_prefix);

}  // namespace murvale::app
