#pragma once
// The startup recovery window as the application sees it. The window itself is
// RecoveryWindow.qml; this adapter is the only way in: one getter and one setter per property, one
// installer (on_...) and one invoker (invoke_...) per callback.
//
// - Setters change nothing when the value is already there, so nothing re-evaluates.
// - Installing a handler replaces the previous one; a callback without a handler does nothing.
// - UI thread only.

#include "murvale/core/result.h"
#include "recovery/recovery_controller.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <functional>
#include <memory>

class QQmlEngine;
class QQuickWindow;

namespace murvale::app {

class RecoveryWindow final : public QObject, public recovery::RecoveryView {
    Q_OBJECT

public:
    ~RecoveryWindow() override;

    QQuickWindow* quick_window() const;
    QObject* root() const;

    // --- properties ------------------------------------------------------------------------------
    QString source_path() const override;
    void set_source_path(const QString& value) override;  // not an edit: source_path_edited stays quiet
    bool confirmed() const override;
    void set_confirmed(bool value) override;
    bool busy() const override;
    void set_busy(bool value) override;
    bool cancellable() const override;
    void set_cancellable(bool value) override;
    bool check_passed() const override;
    void set_check_passed(bool value) override;
    QString check_state() const override;
    void set_check_state(const QString& value) override;
    QString detail_text() const override;
    void set_detail_text(const QString& value) override;
    QString damaged_path() const override;
    void set_damaged_path(const QString& value) override;
    QString damage_reason() const override;
    void set_damage_reason(const QString& value) override;
    QString status_text() const override;
    void set_status_text(const QString& value) override;
    int repaint_tick() const;
    void set_repaint_tick(int value);

    // --- derived by the window (read only) -------------------------------------------------------
    bool pick_enabled() const;
    bool check_enabled() const;
    bool keep_enabled() const;
    bool restore_enabled() const;
    bool confirm_enabled() const;
    QString keep_label() const;
    QString restore_label() const;

    // --- callbacks -------------------------------------------------------------------------------
    using Handler = std::function<void()>;
    void on_pick_backup(Handler h) { pick_backup_ = std::move(h); }
    void invoke_pick_backup() { call(pick_backup_); }
    void on_check_backup(Handler h) { check_backup_ = std::move(h); }
    void invoke_check_backup() { call(check_backup_); }
    void on_restore_backup(Handler h) { restore_backup_ = std::move(h); }
    void invoke_restore_backup() { call(restore_backup_); }
    void on_keep_and_exit(Handler h) { keep_and_exit_ = std::move(h); }
    void invoke_keep_and_exit() { call(keep_and_exit_); }
    void on_source_path_edited(Handler h) { source_path_edited_ = std::move(h); }
    void invoke_source_path_edited() { call(source_path_edited_); }

    // Told after each change of status_text (the program's test trace).
    void watch_status_text(Handler h) { status_watch_ = std::move(h); }

    // --- RecoveryView ----------------------------------------------------------------------------
    void hide_window() override;
    void bring_to_front() override;
    QWindow* owner_window() override;

private Q_SLOTS:
    void window_pick_backup() { invoke_pick_backup(); }
    void window_check_backup() { invoke_check_backup(); }
    void window_restore_backup() { invoke_restore_backup(); }
    void window_keep_and_exit() { invoke_keep_and_exit(); }
    void window_source_path_edited() { invoke_source_path_edited(); }
    void window_status_text_changed() { call(status_watch_); }

private:
    friend Result<std::unique_ptr<RecoveryWindow>> new_recovery_window(QQmlEngine& engine);
    explicit RecoveryWindow(QObject* root);
    Status connect_signals();

    QVariant read(const char* name) const;
    void write(const char* name, const QVariant& value);

    template <class F>
    static void call(const F& handler) {
        if (!handler) return;
        auto copy = handler;  // a handler may install another one while it runs
        copy();
    }

    QPointer<QObject> root_;
    Handler pick_backup_, check_backup_, restore_backup_, keep_and_exit_, source_path_edited_, status_watch_;
};

// For tests that drive the real program from outside: the window's item tree dump (ui/item_tree.h).
inline constexpr const char* kRecoveryTreeFileVariable = "MURVALE_RECOVERY_TREE_FILE";

// Builds the window, hidden, with every property at its default, in `engine`. Fails when there is
// no GUI application or the window cannot be created.
Result<std::unique_ptr<RecoveryWindow>> new_recovery_window(QQmlEngine& engine);

// The toolkit window: placement and the close-request handler go through it.
QQuickWindow* recovery_window_handle(RecoveryWindow& window);
// Hides the window through its native window.
Status hide_recovery_window(RecoveryWindow& window);

}  // namespace murvale::app
