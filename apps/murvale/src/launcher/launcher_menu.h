#pragma once
// The entries of a launcher row's action menu and their list model. The model is built whole and
// replaced whole (the window never edits one in place), so a model handed to the window stays
// valid as long as the window keeps it.

#include <QtCore/QAbstractListModel>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

namespace murvale::app {

// One entry of the row action menu; an empty action marks a separator.
struct LauncherMenuEntry {
    QString action;
    QString label;
    QString shortcut;

    bool is_separator() const { return action.isEmpty(); }
    bool operator==(const LauncherMenuEntry&) const = default;
};

class LauncherMenuModel final : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count CONSTANT)

public:
    enum Role { ActionRole = Qt::UserRole + 1, LabelRole, ShortcutRole, SeparatorRole };

    explicit LauncherMenuModel(QList<LauncherMenuEntry> entries, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(entries_.size()); }
    const QList<LauncherMenuEntry>& entries() const { return entries_; }
    // For QML: {action, label, shortcut, separator}, or an empty map when out of range.
    Q_INVOKABLE QVariantMap get(int index) const;
    // The action of entry `index`; empty for a separator or an index out of range.
    Q_INVOKABLE QString actionAt(int index) const;
    Q_INVOKABLE bool isSeparator(int index) const;

private:
    QList<LauncherMenuEntry> entries_;
};

}  // namespace murvale::app
