/*
 * Serves a fixed list of menu entries in two ways: by role to a view, and by plain index to QML
 * script. Both read the same list, which the constructor fills, and an index out of range gives an
 * empty or false answer.
 */
#include "launcher/launcher_menu.h"

#include <utility>

namespace murvale::app {

LauncherMenuModel::LauncherMenuModel(QList<LauncherMenuEntry> entries, QObject* parent)
    : QAbstractListModel(parent), entries_(std::move(entries)) {}

// The list is flat: a valid parent is an entry, and entries have no children.
int LauncherMenuModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant LauncherMenuModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= count()) return {};
    const LauncherMenuEntry& e = entries_.at(index.row());
    switch (role) {
        case ActionRole: return e.action;
        case Qt::DisplayRole:
        case LabelRole: return e.label;
        case ShortcutRole: return e.shortcut;
        case SeparatorRole: return e.is_separator();
        default: return {};
    }
}

QHash<int, QByteArray> LauncherMenuModel::roleNames() const {
    return {{ActionRole, "action"}, {LabelRole, "label"}, {ShortcutRole, "shortcut"}, {SeparatorRole, "separator"}};
}

// The keys repeat the names in roleNames(), so script and delegates use the same words; change
// them together.
QVariantMap LauncherMenuModel::get(int index) const {
    if (index < 0 || index >= count()) return {};
    const LauncherMenuEntry& e = entries_.at(index);
    return {{QStringLiteral("action"), e.action},
            {QStringLiteral("label"), e.label},
            {QStringLiteral("shortcut"), e.shortcut},
            {QStringLiteral("separator"), e.is_separator()}};
}

QString LauncherMenuModel::actionAt(int index) const {
    return index >= 0 && index < count() ? entries_.at(index).action : QString();
}

bool LauncherMenuModel::isSeparator(int index) const {
    return index >= 0 && index < count() && entries_.at(index).is_separator();
}

}  // namespace murvale::app
