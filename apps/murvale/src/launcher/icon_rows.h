#pragma once
// The command manager's list model. Its rows are stored without icons; an icon is looked up only
// when the view reads a row, so only rows on screen cost lookups. Rows whose icon is still on its
// way are remembered and reported changed once when icons arrive (refresh_rows_after_icons).

#include "launcher/launcher_row.h"

#include <QAbstractListModel>
#include <QList>
#include <QPointer>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace murvale::app {

class IconRows final : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count CONSTANT)

public:
    // `keys` has one entry per row (nothing: no icon for that row); a shorter list counts as
    // nothing for the rows it leaves out.
    IconRows(QList<LauncherRow> rows, std::vector<std::optional<std::string>> keys, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(rows_.size()); }
    // The row with its icon looked up; nothing beyond the list.
    std::optional<LauncherRow> row(int index) const;
    // Stores the row without its icon and tells the view; nothing beyond the list.
    void set_row(int index, LauncherRow row);
    // Sets every row's selection flag and tells the view once, for the selection role over the
    // whole list: the view updates the rows it shows and builds none again.
    void set_all_selected(bool selected);
    Q_INVOKABLE QVariantMap get(int index) const;

    // Empties the pending rows and reports each, ascending, as changed.
    void report_pending_rows();
    std::set<int> pending_rows() const { return pending_; }

private:
    std::optional<std::string> key_at(int index) const;
    QImage icon_at(int index) const;  // records the row as pending when not resolved

    QList<LauncherRow> rows_;
    std::vector<std::optional<std::string>> keys_;
    mutable std::set<int> pending_;
};

}  // namespace murvale::app
