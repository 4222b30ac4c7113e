/*
 * Adapts the QML account window to the AccountView interface. Getters and setters go by name to
 * properties of one state item inside the window, and row lists are wrapped in models that QML
 * reads by role name. In the other direction, the state item's signals arrive in two shared slots,
 * which look up the sender's signal index in tables filled by connect_signals and invoke the
 * matching callback. new_account_window does the steps in order: root, state item, adapter,
 * signals, empty models, page files. The adapter owns the window and deletes it with itself.
 */
#include "account/account_window.h"

#include "account/account_item_tree.h"
#include "ui/repaint_hook.h"
#include "ui/window_root.h"
#include "ui/window_theme.h"

#include <QtCore/QFile>
#include <QtCore/QMetaMethod>
#include <QtQml/QQmlEngine>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>

#include <string>

namespace murvale::app {

namespace {

constexpr const char* kWindowUrl = "qrc:/qt/qml/Murvale/AccountWindow.qml";
// Prefix of the creation errors; the cause is appended, such as a missing signal or state item.
constexpr const char* kFailure = "无法创建账户窗口：";
// Where the page files sit in the program (the QML module is flat).
constexpr const char* kPageFolder = ":/qt/qml/Murvale/";

}  // namespace

// --- row models --------------------------------------------------------------------------------

AccountRowsModel::AccountRowsModel(QList<QByteArray> roles, QList<QVariantList> rows, QObject* parent)
    : QAbstractListModel(parent), roles_(std::move(roles)), rows_(std::move(rows)) {}

// The values of a row and the role names below are matched by position only, so a new field must
// go into both lists at the same place. The same holds for the other overloads.
AccountRowsModel* AccountRowsModel::make(const std::vector<DeviceItem>& rows, QObject* parent) {
    QList<QVariantList> out;
    for (const DeviceItem& r : rows)
        out.append({r.id, r.id, r.name, r.platform_label, r.last_sync_text, r.record_count, r.joined_date, r.is_current,
                     r.is_removed});
    // `id` cannot be a delegate's property name in QML, so the same value is also `deviceId`.
    return new AccountRowsModel({"id", "deviceId", "name", "platformLabel", "lastSyncText", "recordCount", "joinedDate",
                                 "isCurrent", "isRemoved"},
                                std::move(out), parent);
}

AccountRowsModel* AccountRowsModel::make(const std::vector<HistoryRow>& rows, QObject* parent) {
    QList<QVariantList> out;
    for (const HistoryRow& r : rows) out.append({r.device, r.day, r.count});
    return new AccountRowsModel({"device", "day", "count"}, std::move(out), parent);
}

AccountRowsModel* AccountRowsModel::make(const std::vector<RestoreSourceRow>& rows, QObject* parent) {
    QList<QVariantList> out;
    for (const RestoreSourceRow& r : rows) out.append({r.name, r.platform, r.last_sync, r.count, r.windows});
    return new AccountRowsModel({"name", "platform", "lastSync", "count", "windows"}, std::move(out), parent);
}

// A count of -1 (unknown) is passed on unchanged, so the page must handle it.
AccountRowsModel* AccountRowsModel::make(const std::vector<VersionRow>& rows, QObject* parent) {
    QList<QVariantList> out;
    for (const VersionRow& r : rows) out.append({r.label, r.count});
    return new AccountRowsModel({"label", "count"}, std::move(out), parent);
}

// A valid parent is a row of this flat list, and rows have no children.
int AccountRowsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant AccountRowsModel::data(const QModelIndex& index, int role) const {
    // Roles are numbered from Qt::UserRole in the order of roles_. For device rows Qt::UserRole +
    // 2 is column 2, the name; a built-in role such as Qt::DisplayRole (0) gives a negative column
    // and so an empty value.
    const int column = role - Qt::UserRole;
    if (!index.isValid() || index.row() < 0 || index.row() >= count() || column < 0 || column >= roles_.size())
        return {};
    return rows_.at(index.row()).at(column);
}

// Must number the roles as data() decodes them.
QHash<int, QByteArray> AccountRowsModel::roleNames() const {
    QHash<int, QByteArray> names;
    for (int i = 0; i < roles_.size(); ++i) names.insert(Qt::UserRole + i, roles_.at(i));
    return names;
}

// Gives script a whole row keyed by role name, for instance label and count for a version. A row
// out of range, such as -1 for no selection, gives an empty map.
QVariantMap AccountRowsModel::get(int row) const {
    QVariantMap map;
    if (row < 0 || row >= count()) return map;
    for (int i = 0; i < roles_.size(); ++i) map.insert(QString::fromLatin1(roles_.at(i)), rows_.at(row).at(i));
    return map;
}

// --- the adapter -------------------------------------------------------------------------------

AccountWindow::AccountWindow(QQuickWindow* window, QQuickItem* state) : window_(window), state_(state) {}

AccountWindow::~AccountWindow() {
    // Handlers must not run while the window goes.
    if (window_) {
        // The window is deleted here, in the destructor's body. The row models are children of
        // this adapter and go later, in the QObject base destructor, so they outlive the items
        // that read them.
        window_->disconnect(this);
        if (state_) state_->disconnect(this);
        delete window_.data();
    }
}

// Links each listed callback to the QML signal of that name and stops at the first one missing, so
// a mismatch between the list and the QML fails the creation instead of leaving a dead button.
Status AccountWindow::connect_signals() {
    const QMetaObject* meta = state_->metaObject();
    const QMetaMethod plain_slot = metaObject()->method(metaObject()->indexOfSlot("window_signal()"));
    const QMetaMethod int_slot = metaObject()->method(metaObject()->indexOfSlot("window_int_signal(int)"));
    auto link = [&](const char* qml, const char* params, const QMetaMethod& slot) -> int {
        const QByteArray signature = QByteArray(qml) + params;
        // The lookup needs the full signature, so a signal with the right name but other
        // parameters is not found either.
        const int index = meta->indexOfSignal(signature.constData());
        if (index < 0 || !QObject::connect(state_.data(), meta->method(index), this, slot)) return -1;
        return index;
    };
// Stores the invoker under the signal's method index, the same number senderSignalIndex() reports
// later. For example, sendLoginCode() is stored with a call of invoke_send_login_code().
#define MURVALE_ACCOUNT_LINK(name, qml)                                                     \
    {                                                                                       \
        const int index = link(qml, "()", plain_slot);                                     \
        if (index < 0) return make_error(std::string(kFailure) + "缺少信号 " + qml + "()"); \
        plain_signals_.insert(index, [](AccountView& v) { v.invoke_##name(); });           \
    }
    MURVALE_ACCOUNT_CALLBACKS(MURVALE_ACCOUNT_LINK)
#undef MURVALE_ACCOUNT_LINK
#define MURVALE_ACCOUNT_INT_LINK(name, qml, arg)                                               \
    {                                                                                          \
        const int index = link(qml, "(int)", int_slot);                                       \
        if (index < 0) return make_error(std::string(kFailure) + "缺少信号 " + qml + "(int)"); \
        int_signals_.insert(index, [](AccountView& v, int a) { v.invoke_##name(a); });         \
    }
    MURVALE_ACCOUNT_INT_CALLBACKS(MURVALE_ACCOUNT_INT_LINK)
#undef MURVALE_ACCOUNT_INT_LINK
    static const SignalLink window_links[] = {{SIGNAL(closeRequested()), SLOT(window_close_requested())}};
    // The close request comes from the window itself, not from the state item, and has its own
    // slot.
    return connect_signal_links(window_.data(), this, window_links, kFailure);
}

// Serves all signals without an argument. The sender's index is only known while a signal is being
// delivered; a direct call gets -1, finds no entry and does nothing.
void AccountWindow::window_signal() {
    const auto found = plain_signals_.constFind(senderSignalIndex());
    if (found != plain_signals_.constEnd()) found.value()(*this);
}

void AccountWindow::window_int_signal(int value) {
    const auto found = int_signals_.constFind(senderSignalIndex());
    if (found != int_signals_.constEnd()) found.value()(*this, value);
}

// Answers the pageFiles list with a list of booleans in the same order, so entry i of
// pageAvailable tells whether file i is built into the program.
void AccountWindow::publish_page_files() {
    QVariantList available;
    for (const QVariant& file : read("pageFiles").toList())
        available.append(QFile::exists(QString::fromLatin1(kPageFolder) + file.toString()));
    write("pageAvailable", available);
}

QQuickWindow* AccountWindow::quick_window() const { return window_.data(); }
QQuickItem* AccountWindow::state_root() const { return state_.data(); }
// Asked afresh on each call because the page item changes with the page shown.
QQuickItem* AccountWindow::page_item() const { return state_ ? state_->property("pageItem").value<QQuickItem*>() : nullptr; }
QWindow* AccountWindow::toolkit_window() const { return window_.data(); }

Status AccountWindow::show_window() { return show_toolkit_window(window_.data(), "无法显示账户窗口：窗口已不存在"); }
Status AccountWindow::hide_window() { return hide_toolkit_window(window_.data(), "无法隐藏账户窗口：窗口已不存在"); }

void AccountWindow::set_theme_dark(bool dark) { set_account_window_theme(window_.data(), dark); }

// Without the state item the value is invalid, and the getters then return the type's default, not
// the listed start value: confirm_tone would read 0, not 3.
QVariant AccountWindow::read(const char* name) const { return state_ ? state_->property(name) : QVariant(); }
void AccountWindow::write(const char* name, const QVariant& value) {
    if (state_) state_->setProperty(name, value);
}

// --- properties --------------------------------------------------------------------------------

#define MURVALE_ACCOUNT_DEFINE(Type, name, qml, start)                                     \
    Type AccountWindow::name() const { return read(qml).value<Type>(); }                    \
    void AccountWindow::set_##name(const Type& value) { write_if_changed<Type>(qml, value); }
// Expands each list entry to a getter and a setter; page becomes a read of "page" as int and
// set_page its write.
MURVALE_ACCOUNT_PROPERTIES(MURVALE_ACCOUNT_DEFINE)
#undef MURVALE_ACCOUNT_DEFINE

#define MURVALE_ACCOUNT_DEFINE_BINDING(Type, name, qml) \
    Type AccountWindow::name() const { return read(qml).value<Type>(); }
MURVALE_ACCOUNT_BINDINGS(MURVALE_ACCOUNT_DEFINE_BINDING)
#undef MURVALE_ACCOUNT_DEFINE_BINDING

// --- row lists ---------------------------------------------------------------------------------

void AccountWindow::replace_model(const char* property, QPointer<AccountRowsModel>& held, AccountRowsModel* next) {
    // The old model is remembered before the holder is overwritten, and QML gets the new one
    // before the old is scheduled for deletion, so the property never points to a deleted model.
    AccountRowsModel* previous = held.data();
    held = next;
    write(property, QVariant::fromValue(static_cast<QObject*>(next)));
    // Bindings reading the old rows have moved on by the next turn of the loop.
    if (previous) previous->deleteLater();
}

void AccountWindow::set_account_devices_model(DeviceRows rows) {
    // Both conditions matter: devices_ starts null, so the first call with null would look
    // unchanged, yet it must still build an empty model. The comparison is of pointers, not of
    // rows.
    if (devices_model_ && rows == devices_) return;
    devices_ = std::move(rows);
    replace_model("deviceRows", devices_model_, AccountRowsModel::make(devices_ ? *devices_ : std::vector<DeviceItem>{}, this));
}

void AccountWindow::set_account_history_model(HistoryRows rows) {
    // Equal rows in a newly allocated list count as a change and build a new model.
    if (history_model_ && rows == history_) return;
    history_ = std::move(rows);
    replace_model("historyRows", history_model_, AccountRowsModel::make(history_ ? *history_ : std::vector<HistoryRow>{}, this));
}

void AccountWindow::set_account_restore_sources_model(RestoreSourceRows rows) {
    // As above, the first call always builds a model, even for null.
    if (sources_model_ && rows == sources_) return;
    sources_ = std::move(rows);
    replace_model("restoreSources", sources_model_,
                  AccountRowsModel::make(sources_ ? *sources_ : std::vector<RestoreSourceRow>{}, this));
}

void AccountWindow::set_account_restore_versions_model(VersionRows rows) {
    if (versions_model_ && rows == versions_) return;
    versions_ = std::move(rows);
    // A null list becomes a model without rows, owned by this adapter.
    replace_model("restoreVersions", versions_model_,
                  AccountRowsModel::make(versions_ ? *versions_ : std::vector<VersionRow>{}, this));
}

// --- building ----------------------------------------------------------------------------------

Result<std::unique_ptr<AccountWindow>> new_account_window(QQmlEngine& engine) {
    auto root = create_window_root(engine, kWindowUrl, kFailure);
    if (!root) return root.error();
    auto* state = (*root)->property("account").value<QQuickItem*>();
    if (!state) {
        // No adapter exists yet to own the root, so it is deleted by hand.
        delete *root;
        return make_error(std::string(kFailure) + "缺少账户状态");
    }
    std::unique_ptr<AccountWindow> adapter(new AccountWindow(*root, state));
    // From here the adapter owns the window; returning early destroys both.
    if (Status linked = adapter->connect_signals(); !linked) return linked.error();
    // The pages read models, never null.
    adapter->set_account_devices_model(nullptr);
    adapter->set_account_history_model(nullptr);
    adapter->set_account_restore_sources_model(nullptr);
    adapter->set_account_restore_versions_model(nullptr);
    adapter->publish_page_files();
    install_repaint_hook(*root);
    install_account_item_tree_dump(*root);
    return adapter;
}

AccountViewFactory account_window_factory(QQmlEngine& engine) {
    // The factory may be kept longer than the engine. The guarded pointer turns null when the
    // engine is destroyed, and a later call then returns an error instead of using it.
    return [engine = QPointer<QQmlEngine>(&engine)]() -> Result<std::unique_ptr<AccountView>> {
        if (!engine) return make_error(std::string(kFailure) + "界面引擎已关闭");
        auto made = new_account_window(*engine);
        if (!made) return made.error();
        return std::unique_ptr<AccountView>(std::move(*made));
    };
}

}  // namespace murvale::app
