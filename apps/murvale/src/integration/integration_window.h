#pragma once
// The desktop integration window's adapter: IntegrationWindow.qml as IntegrationView. One getter
// and one setter per property (a setter writes only a real change, so nothing re-evaluates for
// nothing), the six callbacks of the view raised by the window's signals, and the window-level
// operations through its QQuickWindow. UI thread only.

#include "integration/integration_view.h"
#include "murvale/core/result.h"

#include <QtCore/QPointer>
#include <QtCore/QVariant>

#include <functional>
#include <memory>

class QQmlEngine;
class QQuickWindow;

namespace murvale::app {

class IntegrationWindow final : public IntegrationView {
    Q_OBJECT

public:
    // The root is hidden at once and destroyed on a later turn, so that dropping the last handle
    // from inside one of the window's own signals or its close request is safe.
    ~IntegrationWindow() override;

    QQuickWindow* quick_window() const;
    QObject* root() const;

    // --- operations ----------------------------------------------------------------------------
    Status show_window() override;
    Status hide_window() override;
    void raise_window() override;
    QWindow* toolkit_window() const override;
    void install_close_request_handler(CloseGuard guard) override;
    void set_theme_dark(bool dark) override;

    // --- properties ----------------------------------------------------------------------------
    bool busy() const override;
    void set_busy(bool value) override;
    bool welcome_mode() const override;
    void set_welcome_mode(bool value) override;
    QString status_message() const override;
    void set_status_message(const QString& value) override;
    bool startup_enabled() const override;
    void set_startup_enabled(bool value) override;
    bool start_menu_enabled() const override;
    void set_start_menu_enabled(bool value) override;
    bool sendto_enabled() const override;
    void set_sendto_enabled(bool value) override;
    bool startup_manageable() const override;
    void set_startup_manageable(bool value) override;
    bool start_menu_manageable() const override;
    void set_start_menu_manageable(bool value) override;
    bool sendto_manageable() const override;
    void set_sendto_manageable(bool value) override;
    QString startup_status() const override;
    void set_startup_status(const QString& value) override;
    QString start_menu_status() const override;
    void set_start_menu_status(const QString& value) override;
    QString sendto_status() const override;
    void set_sendto_status(const QString& value) override;
    int repaint_counter() const override;
    void set_repaint_counter(int value) override;

    // --- bound in the window (read only, for tests and probes) ---------------------------------
    QString heading_text() const;
    QString intro_text() const;
    QString done_text() const;
    QString apply_text() const;

    // Told after each change of busy, welcome_mode or status_message (the program's test report).
    void watch_state(std::function<void()> watch) { state_watch_.install(std::move(watch)); }

private Q_SLOTS:
    void window_apply() { invoke_integration_apply(); }
    void window_discover() { invoke_integration_discover(); }
    void window_discover_folder() { invoke_integration_discover_folder(); }
    void window_done() { invoke_integration_done(); }
    void window_import() { invoke_integration_import(); }
    void window_system_commands() { invoke_integration_system_commands(); }
    void window_state_changed() { state_watch_.invoke(); }

private:
    friend Result<std::shared_ptr<IntegrationWindow>> new_integration_window(QQmlEngine& engine);
    explicit IntegrationWindow(QQuickWindow* root);
    Status connect_signals();

    QVariant read(const char* name) const;
    template <class T>
    void write_if_changed(const char* name, const T& value);

    QPointer<QQuickWindow> root_;
    // The close request's handler; the filter on the window reads it, so installing replaces it.
    std::shared_ptr<CloseGuard> close_guard_ = std::make_shared<CloseGuard>();
    ViewCallback<void()> state_watch_;
};

// Builds the window in `engine`, hidden, every property at its default, with the repaint hook on.
// Fails when there is no GUI application or the markup cannot be built.
Result<std::shared_ptr<IntegrationWindow>> new_integration_window(QQmlEngine& engine);

}  // namespace murvale::app
