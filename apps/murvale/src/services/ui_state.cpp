/*
 * Keeps the UI's process-wide state in function-local statics, each built on first use. Most of it
 * sits in one UiState struct that the small accessors read and write without a lock, so they
 * belong to the UI thread; two flags are separate atomics. The launcher and desktop slots only
 * refer to their objects, while the About and review slots own theirs. The manager and settings
 * views are reached through installed lookups, asked again on each call. The last two functions
 * name an unsaved draft and post the notice about it.
 */
#include "services/ui_state.h"

#include "murvale/core/text.h"
#include "shell/tray.h"

#include <QPointer>

namespace murvale::app {

namespace {

// Deletion waits for the event loop, so a window can be released from a handler of its own signal
// without being destroyed under that call.
struct ObjectLater {
    void operator()(QObject* o) const {
        if (o) o->deleteLater();
    }
};

struct UiState {
    UiFlags flags;
    bool notice_dismissed = false;
    // Turns null by itself when the launcher is destroyed, so remembered_launcher does not return
    // a dangling pointer.
    QPointer<LauncherLink> launcher;
    std::optional<DesktopContext> desktop;
    std::unique_ptr<QObject, ObjectLater> about;
    std::function<ManagerShellView*()> manager;
    std::function<SettingsShellView*()> settings;
    std::shared_ptr<ReviewFlow> review;
};

// UI thread only.
UiState& state() {
    static UiState s;
    return s;
}

}  // namespace

UiFlags& ui_flags() { return state().flags; }

void publish_file_picker_mode(FilePickerMode mode) { state().flags.file_picker = mode; }

void publish_settings_flags(const AppSettings& settings) {
    UiFlags& f = state().flags;
    f.file_picker = settings.file_picker;
    f.show_app_icons = settings.show_app_icons;
    f.result_limit = effective_max_results(settings.max_results);
    set_account_entry_hidden(settings.account_entry_hidden);
}

std::atomic<bool>& dialog_helper_running() {
    static std::atomic<bool> flag{false};
    return flag;
}

bool elevation_notice_dismissed() { return state().notice_dismissed; }
void set_elevation_notice_dismissed() { state().notice_dismissed = true; }

std::atomic<bool>& relaunch_in_progress() {
    static std::atomic<bool> flag{false};
    return flag;
}

void remember_launcher_window(LauncherLink* launcher) { state().launcher = launcher; }
LauncherLink* remembered_launcher() { return state().launcher.data(); }
void forget_launcher_window() { state().launcher = nullptr; }

void remember_desktop_context(SharedSettings settings, DesktopHandle* desktop) {
    // The handle is stored as a plain pointer and is not kept alive: forget_desktop_context has to
    // run before it is destroyed. Copies returned earlier are not cleared by that.
    state().desktop = DesktopContext{std::move(settings), desktop};
}
std::optional<DesktopContext> desktop_context() { return state().desktop; }
void forget_desktop_context() { state().desktop.reset(); }

void remember_about_window(QObject* window) { state().about.reset(window); }
QObject* about_window() { return state().about.get(); }
void forget_about_window() { state().about.reset(); }

void set_current_manager_view(std::function<ManagerShellView*()> lookup) { state().manager = std::move(lookup); }
ManagerShellView* current_manager_view() { return state().manager ? state().manager() : nullptr; }
void set_current_settings_view(std::function<SettingsShellView*()> lookup) { state().settings = std::move(lookup); }
SettingsShellView* current_settings_view() { return state().settings ? state().settings() : nullptr; }
void set_review_flow(std::shared_ptr<ReviewFlow> flow) { state().review = std::move(flow); }
ReviewFlow* review_flow() { return state().review.get(); }

namespace {
RestoreReviewOpener& restore_opener_slot() {
    static RestoreReviewOpener opener;
    return opener;
}
}  // namespace

void set_restore_review_opener(RestoreReviewOpener opener) { restore_opener_slot() = std::move(opener); }
const RestoreReviewOpener& restore_review_opener() { return restore_opener_slot(); }

void reset_ui_state() {
    state().about.reset();
    state() = UiState{};
    // The opener, the account flag and the two atomics live outside UiState, so replacing the
    // struct does not reset them.
    restore_opener_slot() = nullptr;
    set_account_entry_hidden(false);
    dialog_helper_running().store(false);
    relaunch_in_progress().store(false);
}

std::string unsaved_draft_name(std::string_view title, std::string_view alias) {
    // The first text that is not empty after trimming wins: a title of three spaces with the alias
    // " gh " gives "gh".
    for (const std::string_view typed : {title, alias})
        if (std::string name = text::trim(typed); !name.empty()) return name;
    return "新命令";
}

void show_unsaved_draft_notice(ManagerShellView& m, const QString& action) {
    const std::string name = unsaved_draft_name(m.title_text().toStdString(), m.alias_text().toStdString());
    m.show_notice(3, QStringLiteral("「") + QString::fromStdString(text::quoted_value(name)) + QStringLiteral("」还没保存"),
                  QStringLiteral("保存后再") + action + QStringLiteral("。也可以先放弃修改。"), QString());
    // Has to follow show_notice, which clears the action label and would wipe a button set
    // earlier.
    m.set_notice_action(QStringLiteral("立即保存"), false);
}

}  // namespace murvale::app
