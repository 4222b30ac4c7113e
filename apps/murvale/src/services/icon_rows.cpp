/*
 * A list model of launcher rows that looks icons up when a row is read instead of storing them. It
 * holds either finished rows with their icon keys, or a shared command list with positions, from
 * which a row is built on demand. Reading an icon that is still being fetched notes the row's
 * index, and report_pending_rows() later signals those rows so that views read them again.
 * take_rows() moves in the contents of another model and leaves that one empty.
 */
#include "services/icon_rows.h"

#include "services/icon_cache.h"

#include <algorithm>

namespace murvale::app {

namespace {

// The cache can deliver or evict an icon at any time, so a stored copy would go stale.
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
    count_ = static_cast<int>(rows_.size());
}

// A null list becomes an empty one, so the code that dereferences both pointers needs no check.
// Positions index into the commands: with positions {4, 0}, row 0 shows command 4.
IconRows::IconRows(std::shared_ptr<const std::vector<Command>> commands,
                   std::shared_ptr<const std::vector<std::uint32_t>> positions, std::vector<bool> selected, RowKey key,
                   QObject* parent)
    : QAbstractListModel(parent),
      commands_(commands ? std::move(commands) : std::make_shared<const std::vector<Command>>()),
      positions_(positions ? std::move(positions) : std::make_shared<const std::vector<std::uint32_t>>()),
      selected_(std::move(selected)),
      key_(std::move(key)) {
    count_ = static_cast<int>(positions_->size());
    // Makes one flag per row: missing flags count as unselected and surplus ones are cut.
    selected_.resize(positions_->size(), false);
}

// The index must be in range; the callers check it. In the listed form a row replaced by set_row()
// wins over one built from its command. The result may refer to the one-row buffer made_, so it
// holds only until another index is asked for.
const LauncherRow& IconRows::stored(int index) const {
    if (!listed()) return rows_.at(index);
    if (const auto it = set_rows_.find(index); it != set_rows_.end()) return it->second;
    // A view reads many roles of the same row in succession; the buffer builds the row once for
    // all of them.
    if (made_at_ != index) {
        made_ = command_to_row_fields((*commands_)[(*positions_)[static_cast<std::size_t>(index)]]);
        made_.selected = selected_[static_cast<std::size_t>(index)];
        made_at_ = index;
    }
    return made_;
}

int IconRows::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

std::optional<std::string> IconRows::key_at(int index) const {
    if (listed()) {
        if (!key_ || index < 0 || index >= count()) return std::nullopt;
        return key_((*commands_)[(*positions_)[static_cast<std::size_t>(index)]]);
    }
    // The key list may be shorter than the row list; a row beyond its end has no key and so no
    // icon.
    if (index < 0 || static_cast<std::size_t>(index) >= keys_.size()) return std::nullopt;
    return keys_[static_cast<std::size_t>(index)];
}

QImage IconRows::icon_at(int index) const {
    const auto key = key_at(index);
    if (!key) return {};
    IconAnswer answer = icon_for_key(*key);
    // A set, so a row whose icon and hasIcon roles both ask is noted once.
    if (!answer.resolved) pending_.insert(index);
    return answer.image;
}

std::optional<LauncherRow> IconRows::row(int index) const {
    if (index < 0 || index >= count()) return std::nullopt;
    LauncherRow copy = stored(index);
    copy.icon = icon_at(index);
    copy.has_icon = !copy.icon.isNull();
    return copy;
}

QVariant IconRows::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= count()) return {};
    const LauncherRow& r = stored(index.row());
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
        // Asks the cache because has_icon is cleared in stored rows.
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
    if (listed()) {
        // Read before the next statement moves the row away.
        selected_[static_cast<std::size_t>(index)] = row.selected;
        set_rows_[index] = without_icon(std::move(row));
        if (made_at_ == index) made_at_ = -1;
    } else {
        rows_[index] = without_icon(std::move(row));
    }
    // The parameter hides the model's index() method, hence this->.
    const QModelIndex at = this->index(index);
    emit dataChanged(at, at);
}

void IconRows::set_all_selected(bool selected) {
    if (count() == 0) return;
    if (listed()) {
        selected_.assign(selected_.size(), selected);
        // Replaced rows carry their own flag and win over selected_, so they have to change too.
        for (auto& [at, r] : set_rows_) r.selected = selected;
        // The buffered row still has the old flag; this forces a rebuild.
        made_at_ = -1;
    } else {
        for (LauncherRow& r : rows_) r.selected = selected;
    }
    emit dataChanged(index(0), index(count() - 1), {LauncherRowModel::SelectedRole});
}

QVariantMap IconRows::get(int index) const {
    auto r = row(index);
    return r ? r->to_variant_map() : QVariantMap();
}

void IconRows::take_rows(IconRows& other) {
    // Taking from itself would run into the clearing below and lose the rows.
    if (&other == this) return;
    const int before = count(), after = other.count();
    auto take = [&] {
        count_ = after;
        rows_ = std::move(other.rows_);
        keys_ = std::move(other.keys_);
        commands_ = std::move(other.commands_);
        positions_ = std::move(other.positions_);
        selected_ = std::move(other.selected_);
        key_ = std::move(other.key_);
        set_rows_ = std::move(other.set_rows_);
        made_at_ = -1;
        // Pending rows name places of the old list.
        pending_.clear();
        // The source is emptied without row signals of its own, so it must have no view attached
        // at this point. Moved-from containers have no specified content, hence the explicit
        // clearing.
        other.count_ = 0;
        other.rows_.clear();
        other.keys_.clear();
        other.commands_.reset();
        other.positions_.reset();
        other.selected_.clear();
        other.key_ = nullptr;
        other.set_rows_.clear();
        other.made_at_ = -1;
        other.pending_.clear();
    };
    // Qt expects the row count to change between the begin and end calls, so the whole exchange
    // happens there. Going from 5 rows to 3 removes rows 3 to 4, going from 3 to 5 inserts rows 3
    // to 4, and in both cases rows 0 to 2 are then reported as changed.
    if (after < before) {
        beginRemoveRows({}, after, before - 1);
        take();
        endRemoveRows();
    } else if (after > before) {
        beginInsertRows({}, before, after - 1);
        take();
        endInsertRows();
    } else {
        take();
    }
    const int common = std::min(before, after);
    if (common > 0) emit dataChanged(index(0), index(common - 1));
    if (after != before) emit countChanged();
}

void IconRows::report_pending_rows() {
    std::set<int> rows;
    // Swapped out first: a view that answers dataChanged may read the icon again and note the row
    // anew, which then waits for the next report instead of altering the set during the loop.
    rows.swap(pending_);
    for (int i : rows) {
        // A handler of an earlier signal may have shortened the list.
        if (i >= count()) continue;
        const QModelIndex at = index(i);
        emit dataChanged(at, at);
    }
}

}  // namespace murvale::app
