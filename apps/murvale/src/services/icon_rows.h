#pragma once
// The command manager's list model. Its rows are stored without icons; an icon is looked up only
// when the view reads a row, so only rows on screen cost lookups. Rows whose icon is still on its
// way are remembered and reported changed once when icons arrive (refresh_rows_after_icons).

#include "murvale/core/command.h"
#include "services/launcher_row.h"

#include <QAbstractListModel>
#include <QList>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace murvale::app {

class IconRows final : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    // `keys` has one entry per row (nothing: no icon for that row); a shorter list counts as
    // nothing for the rows it leaves out.
    IconRows(QList<LauncherRow> rows, std::vector<std::optional<std::string>> keys, QObject* parent = nullptr);
    // Rows of listed commands (row i is commands[positions[i]]), made as the view reads them, so
    // a model of 50,000 rows costs what the shown rows cost. `selected` holds a flag per row (a
    // shorter list: false); `key` gives a command's icon key (none: no icons).
    using RowKey = std::function<std::optional<std::string>(const Command&)>;
    IconRows(std::shared_ptr<const std::vector<Command>> commands,
             std::shared_ptr<const std::vector<std::uint32_t>> positions, std::vector<bool> selected, RowKey key,
             QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return count_; }
    // The row with its icon looked up; nothing beyond the list.
    std::optional<LauncherRow> row(int index) const;
    // Stores the row without its icon and tells the view; nothing beyond the list.
    void set_row(int index, LauncherRow row);
    // Sets every row's selection flag and tells the view once, for the selection role over the
    // whole list: the view updates the rows it shows and builds none again.
    void set_all_selected(bool selected);
    Q_INVOKABLE QVariantMap get(int index) const;
    // Takes over the rows of `other` (left empty), telling the view in ranges: the rows beyond the
    // shorter list removed or inserted, the others changed in place. A view that keeps showing this
    // model keeps its row items instead of building them all again.
    void take_rows(IconRows& other);

    // Empties the pending rows and reports each, ascending, as changed.
    void report_pending_rows();
    std::set<int> pending_rows() const { return pending_; }

signals:
    void countChanged();

private:
    std::optional<std::string> key_at(int index) const;
    QImage icon_at(int index) const;  // records the row as pending when not resolved
    // The stored row (no icon); valid until the next call.
    const LauncherRow& stored(int index) const;
    bool listed() const { return commands_ != nullptr; }

    int count_ = 0;
    QList<LauncherRow> rows_;
    std::vector<std::optional<std::string>> keys_;
    mutable std::set<int> pending_;

    // Rows of listed commands: the rows set one by one are kept as given.
    std::shared_ptr<const std::vector<Command>> commands_;
    std::shared_ptr<const std::vector<std::uint32_t>> positions_;
    std::vector<bool> selected_;
    RowKey key_;
    std::map<int, LauncherRow> set_rows_;
    mutable int made_at_ = -1;  // the row last made, kept for the roles read after it
    mutable LauncherRow made_;
};

}  // namespace murvale::app
