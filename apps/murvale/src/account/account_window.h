#pragma once
// The account and sync window as the application sees it. The window itself is AccountWindow.qml;
// this adapter is the only way in: it implements the controller's AccountView (one getter and one
// setter per property of the window's state item, the callbacks' installers and invokers, the row
// lists as QML list models).
//
// - Setters change nothing when the value is already there, so nothing re-evaluates.
// - Row lists reach QML as AccountRowsModel objects (never null: an empty model before the first
//   rows); the very same list set again keeps its model.
// - The window's close button raises close_requested and never closes by itself.
// - UI thread only.

#include "account/account_view.h"
#include "murvale/core/result.h"

#include <QtCore/QAbstractListModel>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QVariant>

#include <memory>
#include <vector>

class QQmlEngine;
class QQuickItem;
class QQuickWindow;

namespace murvale::app {

// A fixed list of row records for the pages, one role per record field (the roles of account
// view's structs in camelCase: DeviceItem gives id, deviceId, name, platformLabel, lastSyncText,
// recordCount, joinedDate, isCurrent, isRemoved; HistoryRow device, day, count; RestoreSourceRow
// name, platform, lastSync, count, windows; VersionRow label, count). `count` is the number of rows
// and get(i) one row as a map, for the pages that read a row outside a delegate.
class AccountRowsModel final : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count CONSTANT)

public:
    AccountRowsModel(QList<QByteArray> roles, QList<QVariantList> rows, QObject* parent = nullptr);

    static AccountRowsModel* make(const std::vector<DeviceItem>& rows, QObject* parent);
    static AccountRowsModel* make(const std::vector<HistoryRow>& rows, QObject* parent);
    static AccountRowsModel* make(const std::vector<RestoreSourceRow>& rows, QObject* parent);
    static AccountRowsModel* make(const std::vector<VersionRow>& rows, QObject* parent);

    int count() const { return static_cast<int>(rows_.size()); }
    Q_INVOKABLE QVariantMap get(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<QByteArray> roles_;
    QList<QVariantList> rows_;
};

class AccountWindow final : public AccountView {
    Q_OBJECT

public:
    ~AccountWindow() override;

    QQuickWindow* quick_window() const;
    // The window's state item: the object every page gets as `account`.
    QQuickItem* state_root() const;
    // The page on show, or null (no file for this page number yet).
    QQuickItem* page_item() const;

    // --- AccountView ---------------------------------------------------------------------------
    Status show_window() override;
    Status hide_window() override;
    QWindow* toolkit_window() const override;
    void set_theme_dark(bool dark) override;

#define MURVALE_ACCOUNT_OVERRIDE(Type, name, qml, start) \
    Type name() const override;                          \
    void set_##name(const Type& value) override;
    MURVALE_ACCOUNT_PROPERTIES(MURVALE_ACCOUNT_OVERRIDE)
#undef MURVALE_ACCOUNT_OVERRIDE
#define MURVALE_ACCOUNT_OVERRIDE_BINDING(Type, name, qml) Type name() const override;
    MURVALE_ACCOUNT_BINDINGS(MURVALE_ACCOUNT_OVERRIDE_BINDING)
#undef MURVALE_ACCOUNT_OVERRIDE_BINDING

    void set_account_devices_model(DeviceRows rows) override;
    DeviceRows account_devices_model() const override { return devices_; }
    void set_account_history_model(HistoryRows rows) override;
    HistoryRows account_history_model() const override { return history_; }
    void set_account_restore_sources_model(RestoreSourceRows rows) override;
    RestoreSourceRows account_restore_sources_model() const override { return sources_; }
    void set_account_restore_versions_model(VersionRows rows) override;
    VersionRows account_restore_versions_model() const override { return versions_; }

private Q_SLOTS:
    void window_signal();
    void window_int_signal(int value);
    void window_close_requested() { invoke_close_requested(); }

private:
    friend Result<std::unique_ptr<AccountWindow>> new_account_window(QQmlEngine& engine);
    AccountWindow(QQuickWindow* window, QQuickItem* state);
    Status connect_signals();
    void publish_page_files();

    QVariant read(const char* name) const;
    void write(const char* name, const QVariant& value);
    template <class T>
    void write_if_changed(const char* name, const T& value) {
        if (read(name).value<T>() != value) write(name, QVariant::fromValue(value));
    }
    // Replaces the model behind `property`; the old one goes once QML let go of it.
    void replace_model(const char* property, QPointer<AccountRowsModel>& held, AccountRowsModel* next);

    QPointer<QQuickWindow> window_;
    QPointer<QQuickItem> state_;
    QHash<int, void (*)(AccountView&)> plain_signals_;
    QHash<int, void (*)(AccountView&, int)> int_signals_;
    DeviceRows devices_;
    HistoryRows history_;
    RestoreSourceRows sources_;
    VersionRows versions_;
    QPointer<AccountRowsModel> devices_model_, history_model_, sources_model_, versions_model_;
};

// Builds the account window, hidden, with every property at its start value and empty row lists,
// in `engine` (the engine every window of the program is built by, so that they share one Theme).
// The toolkit's error sentence when it cannot.
Result<std::unique_ptr<AccountWindow>> new_account_window(QQmlEngine& engine);
// The same as the controller's factory. `engine` must outlive every window it builds.
AccountViewFactory account_window_factory(QQmlEngine& engine);

}  // namespace murvale::app
