/*
 * Narrows the shared item tree functions to the account window by fixing the "account." prefix and
 * the file variable.
 */
#include "account/account_item_tree.h"

#include "services/item_tree_dump.h"

namespace murvale::app {

QJsonArray account_item_tree(QQuickWindow* window) { return item_tree(window, QStringLiteral("account.")); }

void install_account_item_tree_dump(QQuickWindow* window) {
    install_item_tree_dump(window, kAccountTreeFileVariable, QStringLiteral("account."));
}

}  // namespace murvale::app
