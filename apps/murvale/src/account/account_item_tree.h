#pragma once
// The account window's item tree as JSON, for tests that drive the real program from outside:
// every item whose accessible id starts with "account.", in the entry form of
// ui/item_tree.h. Written only when MURVALE_ACCOUNT_TREE_FILE names a file.

#include <QtCore/QJsonArray>

class QQuickWindow;

namespace murvale::app {

inline constexpr const char* kAccountTreeFileVariable = "MURVALE_ACCOUNT_TREE_FILE";

QJsonArray account_item_tree(QQuickWindow* window);

// Installs the dump when the variable is set; does nothing otherwise.
void install_account_item_tree_dump(QQuickWindow* window);

}  // namespace murvale::app
