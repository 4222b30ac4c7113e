/*
 * Drives the integration window from opening to closing, over one thread-local set of replaceable
 * services. Opening either reuses the window in the slot or builds one, wires its callbacks,
 * stores it, shows it and then starts the status check. Callbacks, the theme hook and the close
 * guard hold the window weakly, so the slot decides how long it lives. The done button and the
 * title-bar close both end in the same close routine, which writes the first-run record before it
 * lets the window go.
 */
#include "integration/integration_controller.h"

#include "integration/integration_manifest.h"
#include "integration/integration_slot.h"
#include "murvale/core/shell_helpers.h"
#include "murvale/platform/fs.h"
#include "murvale/platform/known_folders.h"
#include "shell/desktop_events.h"
#include "shell/theme.h"

#include <QString>
#include <QWindow>

#include <memory>
#include <optional>
#include <string>

namespace murvale::app::integration {

namespace {

namespace fs = std::filesystem;

// The length is passed along because a string_view need not end in a null byte.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// One set per thread: services installed on another thread are not seen here, so installing,
// opening and closing must share the UI thread. The reference stays valid across a new install,
// but what it refers to is replaced.
IntegrationWindowServices& services() {
    thread_local IntegrationWindowServices s;
    return s;
}

// The program's own services where the composition root left an entry empty.
void fill_defaults(IntegrationWindowServices& s) {
    // Tests each default on its own, so a caller may replace one service and keep the rest. The
    // window factory, the import opener, `io` and `choose_folder` get no default here; an empty
    // factory or import opener is reported as an error when it is needed.
    if (!s.current_executable)
        s.current_executable = []() -> Result<fs::path> {
            auto exe = platform::executable_path();
            if (!exe) return make_error(platform::last_error_text());
            return *exe;
        };
    if (!s.start_status_check) s.start_status_check = &start_integration_status_check;
    if (!s.apply) s.apply = &integration::integration_apply;
    if (!s.discover) s.discover = &integration::integration_discover;
    if (!s.discover_folder) s.discover_folder = &integration::integration_discover_folder;
    if (!s.system_commands) s.system_commands = &integration::integration_system_commands;
    if (!s.complete_onboarding)
        s.complete_onboarding = [](const fs::path& dir) -> Status {
            auto done = complete_integration_onboarding(dir);
            if (!done) return done.error();
            return ok_status();
        };
    if (!s.place_window) s.place_window = [](QWindow* w, bool centre) { place_window_with_retries(w, centre); };
    if (!s.bring_to_front) s.bring_to_front = [](IntegrationView& v) {
        if (QWindow* w = v.toolkit_window()) bring_window_to_front(w);
        else v.raise_window();
    };
    if (!s.current_dark) s.current_dark = [] { return current_theme_dark(); };
    if (!s.register_theme_hook) s.register_theme_hook = [](std::function<bool(bool)> hook) { register_theme_hook(std::move(hook)); };
}

// Takes `io` and `choose_folder` from the services as they are at opening; a later install does
// not reach a context already built.
IntegrationContext context_for(const IntegrationOpening& opening, const fs::path& exe) {
    return IntegrationContext{opening.data_dir, exe, opening.service, opening.review, services().io, services().choose_folder};
}

// The title-bar close: refused while busy; otherwise the close routine. A welcome whose record
// cannot be written says so, and lets itself be closed by the second try without the record.
CloseGuard close_request_handler(const WeakIntegrationView& weak, fs::path data_dir) {
    // Shared rather than a plain captured bool: the lambda is const and may be copied, and each
    // copy must see that the first refusal has happened. The flag is not reset, so the second
    // failed try closes the window however much later it comes.
    auto refused_once = std::make_shared<bool>(false);
    return integration_close_guard(
        [weak] {
            // A window that is already gone counts as not busy, so it cannot block its own
            // closing.
            auto w = weak.lock();
            return w && w->busy();
        },
        [weak, data_dir = std::move(data_dir), refused_once]() -> std::optional<std::string> {
            auto w = weak.lock();
            const bool welcome = w && w->welcome_mode();
            // With the window gone `welcome` is false, so nothing is recorded. An empty result
            // lets the close go ahead, a text refuses it.
            Status closed = close_integration_window(welcome, data_dir);
            if (closed) return std::nullopt;
            if (*refused_once) {
                // Let it go unrecorded: the next start offers the welcome again.
                if (IntegrationViewHandle taken = take_integration_window(); taken) (void)taken->hide_window();
                return std::nullopt;
            }
            *refused_once = true;
            if (w) w->set_status_message(qs(kOnboardingNotSaved) + qs(friendly_error_text(closed.message())));
            return closed.message();
        });
}

// Each handler takes its own copy of the service function and the context, so replacing or
// forgetting the services leaves an open window working. Import is the exception and looks its
// service up on each press. The captures are weak because the view stores these handlers; a strong
// handle inside them would keep the view alive for good.
void install_handlers(IntegrationView& view, const WeakIntegrationView& weak, const IntegrationContext& c) {
    IntegrationWindowServices& s = services();
    view.on_integration_apply([weak, c, f = s.apply] { f(weak, c); });
    view.on_integration_discover([weak, c, f = s.discover] { f(weak, c); });
    view.on_integration_discover_folder([weak, c, f = s.discover_folder] { f(weak, c); });
    view.on_integration_import([weak] { integration_import(weak); });
    view.on_integration_system_commands([weak, c, f = s.system_commands] {
        // The engine's handler tests `busy` too; the window's buttons already do.
        if (auto w = weak.lock(); !w || w->busy()) return;
        f(weak, c);
    });
    view.on_integration_done([weak, dir = c.data_dir] { integration_done(weak, dir); });
    view.install_close_request_handler(close_request_handler(weak, c.data_dir));
}

}  // namespace

// Replaces the whole set instead of merging: an entry left empty falls back to its default, not to
// what an earlier install had put there.
void install_integration_window_services(IntegrationWindowServices s) {
    fill_defaults(s);
    services() = std::move(s);
}

// The next opening fills the defaults again, but a new window cannot be made until a factory is
// installed.
void forget_integration_window_services() { services() = IntegrationWindowServices{}; }

Status show_integration_window(const IntegrationOpening& opening) {
    IntegrationWindowServices& s = services();
    // An empty `current_executable` marks a set that was never filled, since filling always sets
    // it. This covers opening before any install and after a forget.
    if (!s.current_executable) fill_defaults(s);

    // Of `opening`, the welcome flag alone is used here. The handlers keep the context of the
    // first opening, so a different data folder passed now has no effect on the open window.
    if (IntegrationViewHandle open = current_integration_window()) {
        // Reuse: the welcome flag only rises; no second check, the entries keep what they show.
        open->set_welcome_mode(open->welcome_mode() || opening.welcome);
        MURVALE_TRY(open->show_window());
        s.place_window(open->toolkit_window(), false);
        s.bring_to_front(*open);
        return ok_status();
    }

    // Everything that can fail before the window exists is tried first, so an error up to here
    // leaves the slot and the theme hooks untouched.
    auto exe = s.current_executable();
    if (!exe) return make_error(std::string(kNoExecutable) + exe.message());
    if (!s.make_window) return make_error("无法创建 Windows 集成窗口：界面不可用");
    auto made = s.make_window();
    if (!made) return made.error();
    IntegrationViewHandle view = std::move(*made);
    const WeakIntegrationView weak = view;

    view->set_theme_dark(s.current_dark());
    // The hook may outlive the window; it answers false once the window is gone and true while it
    // still follows the theme.
    s.register_theme_hook([weak](bool dark) {
        auto w = weak.lock();
        if (!w) return false;
        w->set_theme_dark(dark);
        return true;
    });
    view->set_welcome_mode(opening.welcome);
    view->set_startup_status(qs(kEntryChecking));
    view->set_start_menu_status(qs(kEntryChecking));
    view->set_sendto_status(qs(kEntryChecking));
    const IntegrationContext context = context_for(opening, *exe);
    // Handlers go in before the window is stored and shown, so no press can meet a missing one.
    install_handlers(*view, weak, context);
    store_integration_window(view);
    view.reset();  // the slot holds the only strong handle

    // Held for the rest of the opening, so the window survives these calls even if one of them
    // empties the slot.
    IntegrationViewHandle stored = weak.lock();
    if (!stored) return ok_status();
    // Not shown: it stays in the slot, and the next opening shows it through the reuse path.
    MURVALE_TRY(stored->show_window());
    s.place_window(stored->toolkit_window(), true);
    s.bring_to_front(*stored);
    // Showing or raising may have led to the window being closed or replaced. Without this test a
    // status check would start for a window nobody has open.
    if (current_integration_window() != stored) return ok_status();
    // `busy` goes up before the job starts, because the job's start may fail at once and put it
    // back to false. While it is true, the done button and the title-bar close are refused.
    stored->set_busy(true);
    stored->set_status_message(qs(kCheckingStatus));
    s.start_status_check(weak, context);
    return ok_status();
}

Status close_integration_window(bool welcome, const fs::path& data_dir) {
    IntegrationWindowServices& s = services();
    if (!s.complete_onboarding) fill_defaults(s);
    // The record comes before the slot is emptied: a failure returns here with the window still
    // open and able to show the error. `taken` then keeps the window alive until it is hidden.
    if (welcome) MURVALE_TRY(s.complete_onboarding(data_dir));
    if (IntegrationViewHandle taken = take_integration_window()) (void)taken->hide_window();
    return ok_status();
}

void integration_import(const WeakIntegrationView& weak) {
    IntegrationViewHandle w = weak.lock();
    if (!w) return;
    const auto& open = services().open_import_review_window;
    // Without an installed opener the press ends in an error text on the status line rather than a
    // call through an empty function, which would throw.
    Status opened = open ? open() : Status(make_error("此版本还不能导入命令"));
    // The review window may have taken the last turn; the window is still ours here.
    if (opened) w->set_status_message(qs(kImportOpened));
    else w->set_status_message(qs(kImportFailed) + qs(friendly_error_text(opened.message())));
}

void integration_done(const WeakIntegrationView& weak, const fs::path& data_dir) {
    // The strong handle outlasts the close routine, so the window can still be written to after a
    // failed record.
    IntegrationViewHandle w = weak.lock();
    if (!w || w->busy()) return;
    Status closed = close_integration_window(w->welcome_mode(), data_dir);
    if (!closed) w->set_status_message(qs(kOnboardingNotSaved) + qs(friendly_error_text(closed.message())));
}

void show_welcome_integration_window(QPointer<LauncherLink> launcher, const IntegrationOpening& opening) {
    if (!launcher) return;
    IntegrationOpening welcome = opening;
    welcome.welcome = true;
    Status opened = show_integration_window(welcome);
    // Tested again because the launcher may have gone while the window was opening; the QPointer
    // turns null when it is destroyed.
    if (!opened && launcher)
        launcher->set_status_text(qs(kWelcomeNotOpened) + qs(friendly_error_text(opened.message())));
}

}  // namespace murvale::app::integration
