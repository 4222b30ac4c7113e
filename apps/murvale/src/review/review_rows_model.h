#pragma once
// The review window's list model: one entry per shown ReviewRowView. The session hands in whole
// lists; the model works out what changed and tells the list only that, so a tick on one row
// repaints one row, the list keeps its scroll position and its rows, and an equal list wakes
// nothing at all. Only the rows on screen are ever read.

#include "review/review_view.h"

#include <QtCore/QAbstractListModel>
#include <QtCore/QHash>
#include <QtCore/QList>

#include <optional>

namespace murvale::app {

class ReviewRowsModel final : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        AliasRole = Qt::UserRole + 1,
        StatusTextRole,
        TargetRole,
        TitleRole,
        RowRole,
        ChoiceRole,
        StatusRole,
        CheckedRole,
        HasCommandRole,
        EditedRole,
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(rows_.size()); }
    const QList<ReviewRowView>& rows() const { return rows_; }

    // Makes `rows` the content. Equal entries stay untouched; changed ones are reported changed
    // in place; entries that came or went (matched by their row id when both lists keep ids in
    // ascending order, as the batch does) are inserted or removed. A change that would need many
    // separate moves is one reset instead, which the list handles faster.
    void set_rows(const QList<ReviewRowView>& rows);
    // Replaces the entry with the same row id; false when there is none.
    bool update_row(const ReviewRowView& row);

    // The row id at a position; -1 outside the list.
    Q_INVOKABLE int rowIdAt(int index) const;
    // The position of a row id; -1 when it is not shown.
    Q_INVOKABLE int indexOfRow(int row) const;

    // How many change reports the list has been sent (for tests: an equal list sends none).
    int change_reports() const { return change_reports_; }

Q_SIGNALS:
    void countChanged();

private:
    void report_changed(int first, int last, const QList<int>& roles);
    static QList<int> changed_roles(const ReviewRowView& a, const ReviewRowView& b);
    void rebuild_positions();

    QList<ReviewRowView> rows_;
    QHash<int, int> position_of_;  // row id -> position
    int change_reports_ = 0;
};

}  // namespace murvale::app
