/*
 * Fills the account controller's environment with the program's services and registers the entries
 * that lead into it, then takes them down at the end. Installing sets the environment and context
 * before the status hook and the open handler, so neither entry can run without them. Dropping
 * goes the other way: the entries are cleared first, then the window is forgotten, and the
 * environment goes last.
 */
#include "startup/account_wiring.h"

#include "account/account_controller.h"
#include "account/account_sync_port.h"
#include "account/account_window.h"
#include "account/secret_clipboard.h"
#include "services/event_hooks.h"
#include "services/file_choice.h"
#include "services/placement.h"
#include "ui/repaint_hook.h"
#include "shell/desktop_events.h"
#include "shell/theme.h"
#include "sync/sync_status.h"

#include <QPointer>
#include <QWindow>

namespace murvale::app {

void install_account_controller(const runtime::RuntimeService& service, const std::filesystem::path& data_dir,
                                const std::optional<std::string>& server, AccountViewFactory make_window) {
    auto env = std::make_shared<account::AccountEnvironment>();
    env->make_window = std::move(make_window);
    env->follow_theme = [](AccountView& window) {
        window.set_theme_dark(current_theme_dark());
        // The hook may outlive the window, so it holds it weakly and answers false once the window
        // is gone.
        register_theme_hook([weak = QPointer<AccountView>(&window)](bool dark) {
            if (!weak) return false;
            weak->set_theme_dark(dark);
            return true;
        });
    };
    env->install_event_hook = [](AccountView& window) {
        if (QWindow* handle = window.toolkit_window()) install_repaint_hook(handle);
    };
    // No window counts as fitted: the answer is true and nothing is moved.
    env->fit_window = [](QWindow* window, bool centre) { return !window || fit_window_into_work_area(window, centre); };
    env->bring_to_front = [](QWindow* window) {
        if (window) bring_window_to_front(window);
    };
    env->choose_save_file = [](QWindow* owner, std::string_view title, std::string_view path, std::string_view filter) {
        return choose_save_file(owner, title, path, filter);
    };
    // One clipboard for every page that copies the key; it outlives the window.
    auto clipboard = std::make_shared<account::SecretClipboard>();
    // Copying and clearing share one clipboard object, so the clear acts on the object that made
    // the copy; the callbacks' shared pointers keep it alive.
    env->copy_secret = [clipboard](const QString& text) { return clipboard->copy(text); };
    env->clear_secret_clipboard = [clipboard] { clipboard->clear_now(); };
    account::set_account_environment(std::move(env));
    account::set_account_context(account::AccountContext{service, data_dir, server, account::program_sync_port()});
    set_account_window_status_hook([](const SyncStatusSnapshot& s) { account::refresh_account_window_status(s); });
    set_open_account_handler([] { account::open_account_window(); });
}

void drop_account_controller() {
    set_open_account_handler(nullptr);
    set_account_window_status_hook(nullptr);
    account::forget_account_window_for_tests();
    account::set_account_environment(nullptr);
}

}  // namespace murvale::app
