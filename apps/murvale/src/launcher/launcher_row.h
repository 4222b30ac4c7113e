#pragma once
// The launcher's row records and the two list models the window shows: the result rows and the
// entries of a row's action menu. Both models are built whole and replaced whole (the window never
// edits one in place), so a model handed to the window stays valid as long as the window keeps it.

#include <QtCore/QAbstractListModel>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QVariantMap>
#include <QtGui/QImage>

#include <optional>

namespace murvale::app {

// One result row. The id and revision are decimal texts because QML's integers have 32 bits;
// every row action parses them back into 64-bit numbers.
struct LauncherRow {
    QString alias;
    QString id;
    QString revision;
    QString target;
    QString title;
    QImage icon;          // 32 x 32 RGBA app icon, or null
    int target_kind = 0;  // classify_target_kind
    bool selected = false;
    bool enabled = false;
    bool has_icon = false;
    bool is_program = false;

    bool operator==(const LauncherRow& other) const;
    // The fields as QML sees them (camelCase keys; the icon as a QImage value).
    QVariantMap to_variant_map() const;
};

// One entry of the row action menu; an empty action marks a separator.
struct LauncherMenuEntry {
    QString action;
    QString label;
    QString shortcut;

    bool is_separator() const { return action.isEmpty(); }
    bool operator==(const LauncherMenuEntry&) const = default;
};

class LauncherRowModel final : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count CONSTANT)

public:
    enum Role {
        AliasRole = Qt::UserRole + 1,
        IdRole,
        RevisionRole,
        TargetRole,
        TitleRole,
        IconRole,
        TargetKindRole,
        SelectedRole,
        EnabledRole,
        HasIconRole,
        IsProgramRole,
    };

    explicit LauncherRowModel(QList<LauncherRow> rows, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(rows_.size()); }
    const QList<LauncherRow>& rows() const { return rows_; }
    // Nothing when `index` is out of range.
    std::optional<LauncherRow> row(int index) const;
    // For QML: the row's fields, or an empty map when out of range.
    Q_INVOKABLE QVariantMap get(int index) const;

    // For the one model a list view keeps showing: rows beyond the new count are removed or new
    // ones added at the end and the others changed in place, so the view keeps its row items
    // instead of building every row again on each keystroke.
    void replace_rows(QList<LauncherRow> rows);

private:
    QList<LauncherRow> rows_;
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
