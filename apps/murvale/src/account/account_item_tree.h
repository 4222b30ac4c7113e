#pragma once
// The account window's item tree as JSON, for tests that drive the real program from outside
// (under Xvfb, where Qt 6.4 shows no objectName through AT-SPI). Every item with an accessible id
// (its objectName, "account.…") becomes one entry, in tree order:
//   {"id", "role", "label", "enabled", "checked", "visible", "focus", "x", "y", "width", "height"}
// with the geometry in window coordinates, `checked` the accessible checked state (a chosen
// card), `visible` the effective visibility (opacity above 0 included) and `focus` whether the
// keyboard focus is on it or inside it.
//
// The dump is for tests only: it is written only when MURVALE_ACCOUNT_TREE_FILE names a file, to
// that file (replaced whole, never half-written), after each frame the window draws, at most about
// every 50 ms.

#include <QtCore/QJsonArray>

class QQuickWindow;

namespace murvale::app {

inline constexpr const char* kAccountTreeFileVariable = "MURVALE_ACCOUNT_TREE_FILE";

QJsonArray account_item_tree(QQuickWindow* window);

// Installs the dump when the variable is set; does nothing otherwise.
void install_account_item_tree_dump(QQuickWindow* window);

}  // namespace murvale::app
