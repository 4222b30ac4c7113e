#pragma once
// The result row record and its list model, shown by the launcher and (through IconRows) the
// command manager. The model is built whole and replaced whole (the window never edits one in
// place), so a model handed to the window stays valid as long as the window keeps it.

#include "murvale/core/command.h"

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

// The row of a command without its icon.
LauncherRow command_to_row_fields(const Command& command);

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

}  // namespace murvale::app
