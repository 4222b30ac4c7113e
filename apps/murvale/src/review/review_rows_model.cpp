/*
 * Brings the list from its current rows to a new set while telling the view as little as it needs.
 * set_rows picks one of three routes: rewrite entries at their positions, reset everything, or
 * walk both id-ordered lists and remove or insert runs. Each route leaves position_of_ matching
 * rows_, since lookups by row id and update_row depend on it. Rows and signals must change in
 * step, because Qt views follow the begin and end calls to keep their own bookkeeping.
 */
#include "review/review_rows_model.h"

#include <algorithm>

namespace murvale::app {

namespace {

// Past this many separate insertions and removals one reset is cheaper for the list than the moves.
constexpr int kMaxMoveRuns = 32;

// Strictly ascending, so a repeated id fails the test; empty and one-row lists pass. The merge
// walk in set_rows relies on this order.
bool ascending_ids(const QList<ReviewRowView>& rows) {
    for (qsizetype i = 1; i < rows.size(); ++i)
        if (rows[i - 1].row >= rows[i].row) return false;
    return true;
}

bool same_ids(const QList<ReviewRowView>& a, const QList<ReviewRowView>& b) {
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].row != b[i].row) return false;
    return true;
}

// How many insertion and removal runs turn `from` into `to` (both ascending by id).
int move_runs(const QList<ReviewRowView>& from, const QList<ReviewRowView>& to) {
    // From ids 1 2 3 4 to 1 4 5: 2 and 3 go as one run, 5 comes as another, so the result is 2.
    int runs = 0;
    qsizetype i = 0, j = 0;
    int last = 0;  // 1 removing, 2 inserting, 0 matching
    while (i < from.size() || j < to.size()) {
        int step;
        if (i < from.size() && j < to.size() && from[i].row == to[j].row) {
            step = 0;
            ++i, ++j;
        } else if (j >= to.size() || (i < from.size() && from[i].row < to[j].row)) {
            step = 1;
            ++i;
        } else {
            step = 2;
            ++j;
        }
        // A match sets last to 0, so removals on both sides of a kept row count as two runs, just
        // as set_rows would send them.
        if (step != 0 && step != last) ++runs;
        last = step;
    }
    return runs;
}

}  // namespace

// The list is flat: no entry has children, so a valid parent has zero rows.
int ReviewRowsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant ReviewRowsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= count()) return {};
    const ReviewRowView& r = rows_[index.row()];
    switch (role) {
        case AliasRole: return r.alias;
        case StatusTextRole: return r.status_text;
        case TargetRole: return r.target;
        case TitleRole: return r.title;
        case RowRole: return r.row;
        case ChoiceRole: return r.choice;
        case StatusRole: return int(r.status);
        case CheckedRole: return r.checked;
        case HasCommandRole: return r.has_command;
        case EditedRole: return r.edited;
        default: return {};
    }
}

QHash<int, QByteArray> ReviewRowsModel::roleNames() const {
    return {{AliasRole, "aliasText"},       {StatusTextRole, "statusText"}, {TargetRole, "target"},
            {TitleRole, "title"},       {RowRole, "row"},             {ChoiceRole, "choice"},
            {StatusRole, "status"},     {CheckedRole, "checked"},       {HasCommandRole, "hasCommand"},
            {EditedRole, "edited"}};
}

QList<int> ReviewRowsModel::changed_roles(const ReviewRowView& a, const ReviewRowView& b) {
    QList<int> roles;
    if (a.alias != b.alias) roles << AliasRole;
    if (a.status_text != b.status_text) roles << StatusTextRole;
    if (a.target != b.target) roles << TargetRole;
    if (a.title != b.title) roles << TitleRole;
    if (a.row != b.row) roles << RowRole;
    if (a.choice != b.choice) roles << ChoiceRole;
    if (a.status != b.status) roles << StatusRole;
    if (a.checked != b.checked) roles << CheckedRole;
    if (a.has_command != b.has_command) roles << HasCommandRole;
    if (a.edited != b.edited) roles << EditedRole;
    return roles;
}

void ReviewRowsModel::report_changed(int first, int last, const QList<int>& roles) {
    ++change_reports_;
    Q_EMIT dataChanged(index(first), index(last), roles);
}

void ReviewRowsModel::rebuild_positions() {
    position_of_.clear();
    position_of_.reserve(rows_.size());
    for (qsizetype i = 0; i < rows_.size(); ++i) position_of_.insert(rows_[i].row, int(i));
}

void ReviewRowsModel::set_rows(const QList<ReviewRowView>& rows) {
    if (rows == rows_) return;
    const int old_count = count();

    // Also taken when the lengths agree but either list is out of id order: entries are then
    // replaced position by position, ids included, because a merge needs ascending ids. The count
    // cannot change on this route, so countChanged is not sent.
    if (same_ids(rows_, rows) || (rows_.size() == rows.size() && !(ascending_ids(rows_) && ascending_ids(rows)))) {
        // Same places: rewrite the entries that differ, each run of neighbours as one report.
        const bool ids_move = !same_ids(rows_, rows);
        int run_first = -1;
        QList<int> run_roles;
        // If rows 2 and 3 differ and row 4 does not, flush(4) sends one report for 2 to 3 carrying
        // the union of their roles. With no open run it does nothing.
        auto flush = [&](int end) {
            if (run_first < 0) return;
            report_changed(run_first, end - 1, run_roles);
            run_first = -1;
            run_roles.clear();
        };
        for (int i = 0; i < rows.size(); ++i) {
            if (rows_[i] == rows[i]) {
                flush(i);
                continue;
            }
            const QList<int> roles = changed_roles(rows_[i], rows[i]);
            rows_[i] = rows[i];
            if (run_first < 0) run_first = i;
            for (int r : roles)
                if (!run_roles.contains(r)) run_roles << r;
        }
        // Closes a run that reaches the last row, which no equal entry has ended.
        flush(int(rows.size()));
        if (ids_move) rebuild_positions();
        return;
    }

    // The order checks come first because the count from move_runs is meaningful for ascending
    // lists only.
    if (!ascending_ids(rows_) || !ascending_ids(rows) || move_runs(rows_, rows) > kMaxMoveRuns) {
        ++change_reports_;
        beginResetModel();
        rows_ = rows;
        endResetModel();
        rebuild_positions();
        if (count() != old_count) Q_EMIT countChanged();
        return;
    }

    // Merge walk over both id-ordered lists: matching ids are rewritten in place, the rest are
    // removed or inserted as runs, so rows around them keep their items and the list its place.
    const QList<ReviewRowView> old = rows_;
    // i reads the untouched copy, j the new list. For ids 1 2 3 4 becoming 1 4 5: 1 matches, two
    // rows are removed at position 1, 4 matches there, and 5 is inserted at position 2.
    qsizetype i = 0, j = 0;
    int k = 0;  // position in rows_ as it is being changed
    while (i < old.size() || j < rows.size()) {
        if (i < old.size() && j < rows.size() && old[i].row == rows[j].row) {
            if (!(old[i] == rows[j])) {
                const QList<int> roles = changed_roles(old[i], rows[j]);
                rows_[k] = rows[j];
                report_changed(k, k, roles);
            }
            ++i, ++j, ++k;
        } else if (j >= rows.size() || (i < old.size() && old[i].row < rows[j].row)) {
            qsizetype n = 0;
            while (i + n < old.size() && (j >= rows.size() || old[i + n].row < rows[j].row)) ++n;
            ++change_reports_;
            // Qt takes an inclusive last position, hence k + n - 1, and rows_ may change only
            // between the begin and end calls.
            beginRemoveRows({}, k, int(k + n - 1));
            rows_.remove(k, n);
            endRemoveRows();
            // k stays put: the rows after the removed run have slid down to it.
            i += n;
        } else {
            qsizetype n = 0;
            while (j + n < rows.size() && (i >= old.size() || rows[j + n].row < old[i].row)) ++n;
            ++change_reports_;
            beginInsertRows({}, k, int(k + n - 1));
            rows_ = rows_.first(k) + rows.mid(j, n) + rows_.sliced(k);
            endInsertRows();
            j += n;
            k += int(n);
        }
    }
    rebuild_positions();
    if (count() != old_count) Q_EMIT countChanged();
}

// True means the row is listed, even if the record was equal and nothing was sent. The id is the
// same before and after, so position_of_ stays valid.
bool ReviewRowsModel::update_row(const ReviewRowView& row) {
    const int at = indexOfRow(row.row);
    if (at < 0) return false;
    if (rows_[at] == row) return true;
    const QList<int> roles = changed_roles(rows_[at], row);
    rows_[at] = row;
    report_changed(at, at, roles);
    return true;
}

int ReviewRowsModel::rowIdAt(int index) const { return index >= 0 && index < count() ? rows_[index].row : -1; }

int ReviewRowsModel::indexOfRow(int row) const {
    const auto it = position_of_.constFind(row);
    return it == position_of_.cend() ? -1 : it.value();
}

}  // namespace murvale::app
