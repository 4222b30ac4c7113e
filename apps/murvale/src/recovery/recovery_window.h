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
    MURVALE_VIEW_CALLBACK(pick_backup, void())
    MURVALE_VIEW_CALLBACK(check_backup, void())
    MURVALE_VIEW_CALLBACK(restore_backup, void())
    MURVALE_VIEW_CALLBACK(keep_and_exit, void())
    MURVALE_VIEW_CALLBACK(source_path_edited, void())

    // Told after each change of status_text (the program's test trace).
    void watch_status_text(std::function<void()> h) { status_watch_.install(std::move(h)); }

    // --- RecoveryView ----------------------------------------------------------------------------
    Status show_window() override;
    Status hide_window() override;
    QWindow* toolkit_window() const override;
    void set_theme_dark(bool dark) override;
    void bring_to_front() override;

private Q_SLOTS:
    void window_pick_backup() { invoke_pick_backup(); }
    void window_check_backup() { invoke_check_backup(); }
    void window_restore_backup() { invoke_restore_backup(); }
    void window_keep_and_exit() { invoke_keep_and_exit(); }
    void window_source_path_edited() { invoke_source_path_edited(); }
    void window_status_text_changed() { status_watch_.invoke(); }

private:
    friend Result<std::unique_ptr<RecoveryWindow>> new_recovery_window(QQmlEngine& engine);
    explicit RecoveryWindow(QObject* root);
    Status connect_signals();

    QVariant read(const char* name) const;
    void write(const char* name, const QVariant& value);

    QPointer<QObject> root_;
    ViewCallback<void()> status_watch_;
};

// For tests that drive the real program from outside: the window's item tree dump (ui/item_tree.h).
inline constexpr const char* kRecoveryTreeFileVariable = "MURVALE_RECOVERY_TREE_FILE";

// Builds the window, hidden, with every property at its default, in `engine`. Fails when there is
// no GUI application or the window cannot be created.
Result<std::unique_ptr<RecoveryWindow>> new_recovery_window(QQmlEngine& engine);

}  // namespace murvale::app
