/*
 * Serves launcher rows to a view while the stored rows stay free of icons. Each icon read goes
 * through the row's key to icon_for_key, and an answer that is not resolved yet puts the row's
 * index into the pending set. report_pending_rows later announces those rows, the view reads them
 * again, and a row that is still unresolved is recorded afresh.
 */
#include "launcher/icon_rows.h"

#include "launcher/icon_cache.h"

namespace murvale::app {

namespace {

// Image and flag are cleared together, so a stored row never claims an icon it does not hold.
LauncherRow without_icon(LauncherRow row) {
    row.icon = QImage();
    row.has_icon = false;
    return row;
}

}  // namespace

IconRows::IconRows(QList<LauncherRow> rows, std::vector<std::optional<std::string>> keys, QObject* parent)
    : QAbstractListModel(parent), keys_(std::move(keys)) {
    rows_.reserve(rows.size());
    for (auto& r : rows) rows_.push_back(without_icon(std::move(r)));
}

// The list is flat: a valid parent is a row, and rows have no children.
int IconRows::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

std::optional<std::string> IconRows::key_at(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= keys_.size()) return std::nullopt;
    return keys_[static_cast<std::size_t>(index)];
}

// Const because data() is, hence the mutable pending set. An unresolved answer still returns the
// image it came with.
QImage IconRows::icon_at(int index) const {
    const auto key = key_at(index);
    if (!key) return {};
    IconAnswer answer = icon_for_key(*key);
    if (!answer.resolved) pending_.insert(index);
    return answer.image;
}

std::optional<LauncherRow> IconRows::row(int index) const {
    if (index < 0 || index >= count()) return std::nullopt;
    LauncherRow copy = rows_.at(index);
    copy.icon = icon_at(index);
    copy.has_icon = !copy.icon.isNull();
    return copy;
}

QVariant IconRows::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= count()) return {};
    const LauncherRow& r = rows_.at(index.row());
    using R = LauncherRowModel::Role;
    switch (role) {
        case Qt::DisplayRole: return r.title.isEmpty() ? r.alias : r.title;
        case R::AliasRole: return r.alias;
        case R::IdRole: return r.id;
        case R::RevisionRole: return r.revision;
        case R::TargetRole: return r.target;
        case R::TitleRole: return r.title;
        case R::IconRole: return icon_at(index.row());
        case R::TargetKindRole: return r.target_kind;
        case R::SelectedRole: return r.selected;
        case R::EnabledRole: return r.enabled;
        // This looks the icon up as well, so reading the flag alone can mark the row as pending.
        case R::HasIconRole: return !icon_at(index.row()).isNull();
        case R::IsProgramRole: return r.is_program;
        default: return {};
    }
}

QHash<int, QByteArray> IconRows::roleNames() const {
    // The same roles as the launcher's result model, so one row delegate serves both lists.
    using R = LauncherRowModel::Role;
    return {
        {R::AliasRole, "alias"},   {R::IdRole, "id"},       {R::RevisionRole, "revision"},
        {R::TargetRole, "target"}, {R::TitleRole, "title"}, {R::IconRole, "icon"},
        {R::TargetKindRole, "targetKind"}, {R::SelectedRole, "selected"}, {R::EnabledRole, "enabled"},
        {R::HasIconRole, "hasIcon"}, {R::IsProgramRole, "isProgram"},
    };
}

void IconRows::set_row(int index, LauncherRow row) {
    if (index < 0 || index >= count()) return;
    // The key for this index stays as it was given to the constructor, and so does the icon's
    // source.
    rows_[index] = without_icon(std::move(row));
    const QModelIndex at = this->index(index);
    emit dataChanged(at, at);
}

void IconRows::set_all_selected(bool selected) {
    // Without rows the last index would be -1, which gives no valid range to report.
    if (rows_.isEmpty()) return;
    for (LauncherRow& r : rows_) r.selected = selected;
    emit dataChanged(index(0), index(count() - 1), {LauncherRowModel::SelectedRole});
}

QVariantMap IconRows::get(int index) const {
    auto r = row(index);
    return r ? r->to_variant_map() : QVariantMap();
}

void IconRows::report_pending_rows() {
    std::set<int> rows;
    // Emptied before the first signal, because a view may read the icon during dataChanged and so
    // insert into the set again.
    rows.swap(pending_);
    for (int i : rows) {
        if (i >= count()) continue;
        const QModelIndex at = index(i);
        emit dataChanged(at, at);
    }
}

}  // namespace murvale::app
