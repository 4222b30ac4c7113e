#include "services/launcher_row.h"

#include "murvale/core/shell_helpers.h"

#include <algorithm>
#include <utility>

namespace murvale::app {

LauncherRow command_to_row_fields(const Command& command) {
    LauncherRow row;
    row.alias = QString::fromStdString(command.alias);
    row.id = QString::number(command.id);
    row.revision = QString::number(command.revision);
    row.target = QString::fromStdString(command.target);
    row.title = QString::fromStdString(command.title);
    row.target_kind = static_cast<int>(classify_target_kind(command));
    row.selected = false;
    row.enabled = command.enabled;
    row.has_icon = false;
    row.is_program = command.kind == CommandKind::program;
    return row;
}

bool LauncherRow::operator==(const LauncherRow& other) const {
    return alias == other.alias && id == other.id && revision == other.revision && target == other.target &&
           title == other.title && icon == other.icon && target_kind == other.target_kind &&
           selected == other.selected && enabled == other.enabled && has_icon == other.has_icon &&
           is_program == other.is_program;
}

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

int LauncherRowModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant LauncherRowModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= count()) return {};
    const LauncherRow& r = rows_.at(index.row());
    switch (role) {
        case Qt::DisplayRole:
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

QHash<int, QByteArray> LauncherRowModel::roleNames() const {
    return {
        {AliasRole, "alias"},       {IdRole, "id"},         {RevisionRole, "revision"},
        {TargetRole, "target"},     {TitleRole, "title"},   {IconRole, "icon"},
        {TargetKindRole, "targetKind"}, {SelectedRole, "selected"}, {EnabledRole, "enabled"},
        {HasIconRole, "hasIcon"},   {IsProgramRole, "isProgram"},
    };
}

std::optional<LauncherRow> LauncherRowModel::row(int index) const {
    if (index < 0 || index >= count()) return std::nullopt;
    return rows_.at(index);
}

QVariantMap LauncherRowModel::get(int index) const {
    if (index < 0 || index >= count()) return {};
    return rows_.at(index).to_variant_map();
}

void LauncherRowModel::replace_rows(QList<LauncherRow> rows) {
    const int old_count = count();
    const int new_count = static_cast<int>(rows.size());
    if (new_count < old_count) {
        beginRemoveRows({}, new_count, old_count - 1);
        rows_.resize(new_count);
        endRemoveRows();
    } else if (new_count > old_count) {
        beginInsertRows({}, old_count, new_count - 1);
        rows_.append(rows.mid(old_count));
        endInsertRows();
    }
    int first_changed = -1, last_changed = -1;
    for (int i = 0; i < std::min(old_count, new_count); ++i) {
        if (rows_.at(i) == rows.at(i)) continue;
        rows_[i] = std::move(rows[i]);
        if (first_changed < 0) first_changed = i;
        last_changed = i;
    }
    if (first_changed >= 0) emit dataChanged(index(first_changed), index(last_changed));
}

}  // namespace murvale::app
