#pragma once
// The desktop integration window as the code behind it sees it. The window itself is
// IntegrationWindow.qml; its adapter (integration_window.h) implements this interface, and the
// tests of the controller and of the jobs implement it with recording fakes. Nothing else talks
// to the window.
//
// - Properties: one getter and one setter each. A setter changes nothing (and emits nothing) when
//   the value is already there. UI thread only.
// - Callbacks: one installer (on_...) and one invoker (invoke_...) each, kept in this base class so
//   that the adapter and the fakes behave alike. The window's buttons raise them only while `busy`
//   is false; installing a handler replaces the previous one; a callback without a handler does
//   nothing.
// - Window operations: those of every view (WindowView); the first show opens the window at its
//   preferred size. The toolkit window is the target of placement and raising, the owner of the
//   folder choice and the repaint hook.
// - Ownership: the integration window slot holds the one strong handle
//   (IntegrationViewHandle); handlers, job closures and theme listeners hold a
//   WeakIntegrationView and do nothing once it has expired. Dropping the last strong handle
//   destroys the toolkit window on a later turn of the event loop, so a handler may drop it while
//   one of the window's own signals is being delivered.
//
// Entry status texts the window knows: "已启用" and "未启用" give their own badge; every other text
// (the repair and foreign texts, "正在检查…", the empty text) gives the badge "需修复".

#include "murvale/core/result.h"
#include "services/close_guards.h"
#include "ui/window_view.h"

#include <QtCore/QObject>
#include <QtCore/QString>

#include <functional>
#include <memory>

namespace murvale::app {

class IntegrationView : public QObject, public WindowView {
    Q_OBJECT

public:
    using QObject::QObject;
    ~IntegrationView() override = default;

    // --- operations of its own -----------------------------------------------------------------

    // Brings the shown window to the front.
    virtual void raise_window() = 0;
    // The close-request handler of the title-bar close, Alt+F4 and the system menu; replaces the
    // previous one.
    virtual void install_close_request_handler(CloseGuard guard) = 0;

    // --- properties ----------------------------------------------------------------------------

    virtual bool busy() const = 0;  // a job of the window runs: buttons deaf, switches disabled
    virtual void set_busy(bool value) = 0;
    virtual bool welcome_mode() const = 0;  // first-run welcome texts
    virtual void set_welcome_mode(bool value) = 0;
    virtual QString status_message() const = 0;  // the status line under the cards
    virtual void set_status_message(const QString& value) = 0;

    // The switches: their checked state is the property (the user's toggle writes it).
    virtual bool startup_enabled() const = 0;
    virtual void set_startup_enabled(bool value) = 0;
    virtual bool start_menu_enabled() const = 0;
    virtual void set_start_menu_enabled(bool value) = 0;
    virtual bool sendto_enabled() const = 0;
    virtual void set_sendto_enabled(bool value) = 0;

    // False when a same-named entry we do not own is there: the switch stays disabled and the status
    // text takes the error colour. Default true.
    virtual bool startup_manageable() const = 0;
    virtual void set_startup_manageable(bool value) = 0;
    virtual bool start_menu_manageable() const = 0;
    virtual void set_start_menu_manageable(bool value) = 0;
    virtual bool sendto_manageable() const = 0;
    virtual void set_sendto_manageable(bool value) = 0;

    virtual QString startup_status() const = 0;
    virtual void set_startup_status(const QString& value) = 0;
    virtual QString start_menu_status() const = 0;
    virtual void set_start_menu_status(const QString& value) = 0;
    virtual QString sendto_status() const = 0;
    virtual void set_sendto_status(const QString& value) = 0;

    // Each increase redraws the window with no visible change (the repaint hook raises it).
    virtual int repaint_counter() const = 0;
    virtual void set_repaint_counter(int value) = 0;

    // --- callbacks -----------------------------------------------------------------------------

    MURVALE_VIEW_CALLBACK(integration_apply, void())            // "应用"
    MURVALE_VIEW_CALLBACK(integration_discover, void())         // "从开始菜单添加应用…"
    MURVALE_VIEW_CALLBACK(integration_discover_folder, void())  // "从文件夹发掘程序…"
    MURVALE_VIEW_CALLBACK(integration_done, void())             // "关闭" / "稍后再说"
    MURVALE_VIEW_CALLBACK(integration_import, void())           // "导入命令…"
    MURVALE_VIEW_CALLBACK(integration_system_commands, void())  // "添加系统常用命令…"
};

using IntegrationViewHandle = std::shared_ptr<IntegrationView>;
using WeakIntegrationView = std::weak_ptr<IntegrationView>;

// Builds a new window, hidden, every property at its default; the toolkit's error when it cannot.
// The composition root installs the one that builds IntegrationWindow.qml.
using IntegrationViewFactory = std::function<Result<IntegrationViewHandle>()>;

}  // namespace murvale::app
