/*
 * Implements the launcher's row record and the reading side of two list models, one for result
 * rows and one for menu entries. A model answers from one list in two ways: by role to a view, and
 * by index to script, where a bad index gives an empty or false answer. QML picks the fields by
 * their key and role names, so those strings have to agree between the two ways.
 */
#include "launcher/launcher_row.h"

#include <utility>

namespace murvale::app {

// set_failed_row() skips its write when this says equal, so a field left out here would let a
// change to it go unseen. The comparison stops at the first difference, so rows with different
// aliases never get as far as comparing icons.
bool LauncherRow::operator==(const LauncherRow& other) const {
    return alias == other.alias && id == other.id && revision == other.revision && target == other.target &&
           title == other.title && icon == other.icon && target_kind == other.target_kind &&
           selected == other.selected && enabled == other.enabled && has_icon == other.has_icon &&
           is_program == other.is_program;
}

// A new field needs an entry here, in operator==, and in the model's roles, roleNames() and
// data(). The keys match the role names.
QVariantMap LauncherRow::to_variant_map() const {
    return {
        {QStringLiteral("alias"), alias},
        {QStringLiteral("id"), id},
        {QStringLiteral("revision"), revision},
        {QStringLiteral("target"), target},
        {QStringLiteral("title"), title},
        {QStringLiteral("icon"), icon},
        {QStringLiteral("targetKind"), target_kind},
        {QStringLiteral("selected"), selected},
        {QStringLiteral("enabled"), enabled},
        {QStringLiteral("hasIcon"), has_icon},
        {QStringLiteral("isProgram"), is_program},
    };
}

LauncherRowModel::LauncherRowModel(QList<LauncherRow> rows, QObject* parent)
    : QAbstractListModel(parent), rows_(std::move(rows)) {}

// A flat list: a valid parent is itself a row, and rows have no children.
int LauncherRowModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant LauncherRowModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= count()) return {};
    const LauncherRow& r = rows_.at(index.row());
    switch (role) {
        case Qt::DisplayRole:
        // Only the display role falls back to the alias. With an empty title and the alias "calc",
        // DisplayRole gives "calc" while TitleRole gives the empty title.
        case TitleRole: return role == Qt::DisplayRole && r.title.isEmpty() ? r.alias : r.title;
        case AliasRole: return r.alias;
        case IdRole: return r.id;
        case RevisionRole: return r.revision;
        case TargetRole: return r.target;
        case IconRole: return r.icon;
        case TargetKindRole: return r.target_kind;
        case SelectedRole: return r.selected;
        case EnabledRole: return r.enabled;
        case HasIconRole: return r.has_icon;
        case IsProgramRole: return r.is_program;
        default: return {};
    }
}

// This replaces Qt's default names, so the display role has no name in QML and delegates ask for
// "title" or "alias".
QHash<int, QByteArray> LauncherRowModel::roleNames() const {
    return {
        {AliasRole, "alias"},       {IdRole, "id"},         {RevisionRole, "revision"},
        {TargetRole, "target"},     {TitleRole, "title"},   {IconRole, "icon"},
        {TargetKindRole, "targetKind"}, {SelectedRole, "selected"}, {EnabledRole, "enabled"},
        {HasIconRole, "hasIcon"},   {IsProgramRole, "isProgram"},
    };
}

// Hands out a copy, so the caller's row outlives a replacement of the model.
std::optional<LauncherRow> LauncherRowModel::row(int index) const {
    if (index < 0 || index >= count()) return std::nullopt;
    return rows_.at(index);
}

QVariantMap LauncherRowModel::get(int index) const {
    if (index < 0 || index >= count()) return {};
    return rows_.at(index).to_variant_map();
}

LauncherMenuModel::LauncherMenuModel(QList<LauncherMenuEntry> entries, QObject* parent)
    : QAbstractListModel(parent), entries_(std::move(entries)) {}

int LauncherMenuModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

// The display role shares the label, so a generic view shows the same text as a delegate that asks
// for "label".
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

// An index out of range answers false here, while actionAt() gives the same empty string for it
// and for a separator.
bool LauncherMenuModel::isSeparator(int index) const {
    return index >= 0 && index < count() && entries_.at(index).is_separator();
}

}  // namespace murvale::app
