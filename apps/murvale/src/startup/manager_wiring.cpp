/*
 * Builds the command manager's environment from the program's services and puts it into a slot
 * through which the manager is opened. make_manager_slot fills the callbacks, registers the slot
 * and sets the target that leads the status line to the open window's account card.
 * wire_manager_into_launcher needs that slot and then points the launcher's entries at it. File
 * and folder picks pass through manager_path_choice, which turns their outcome into the manager's
 * reply.
 */
#include "startup/manager_wiring.h"

#include "account/account_controller.h"
#include "integration/folder_discovery.h"

#include "launcher/launcher_results.h"
#include "launcher/launcher_window.h"
#include "review/review_session.h"
#include "services/file_choice.h"
#include "services/icon_cache.h"
#include "services/pick_relay.h"
#include "services/ui_state.h"
#include "shell/desktop_events.h"
#include "startup/relaunch.h"
#include "sync/sync_runner.h"
#include "sync/sync_status.h"

#include <optional>

namespace murvale::app {

namespace {

// The manager window's account card as the status line writes it.
class ManagerAccountCard final : public AccountCardView {
public:
    explicit ManagerAccountCard(ManagerView& window) : window_(window) {}
    void set_account_entry_shown(bool shown) override { window_.set_account_available(shown); }
    void set_signed_in(bool signed_in) override { window_.set_signed_in(signed_in); }
    void set_avatar_letter(const std::string& letter) override {
        window_.set_account_initial(QString::fromStdString(letter));
    }
    void set_email(const std::string& email) override { window_.set_account_email(QString::fromStdString(email)); }
    void set_status_text(const std::string& text) override {
        window_.set_sync_status_text(QString::fromStdString(text));
    }
    void set_status_state(int state) override { window_.set_sync_state(state); }
    void set_device_name(const std::string& name) override {
        window_.set_device_name(QString::fromStdString(name));
    }

private:
    ManagerView& window_;
};

// refresh_status_line reaches the open manager window through this (held weakly).
class ManagerStatusLineTarget final : public StatusLineTarget {
public:
    explicit ManagerStatusLineTarget(const SharedManagerSlot& slot) : slot_(slot) {}
    // The card is made anew on each call, because the manager window may have been closed and
    // another opened since the last one. The returned pointer is good only until the next call,
    // which replaces or drops the card.
    AccountCardView* open_account_card() override {
        auto slot = slot_.lock();
        const ManagerController* controller = slot ? slot->peek() : nullptr;
        if (!controller || !controller->window) {
            // The card holds a plain reference to its window, so it is dropped as soon as no
            // window is open.
            card_.reset();
            return nullptr;
        }
        card_.emplace(*controller->window);
        return &*card_;
    }

private:
    WeakManagerSlot slot_;
    std::optional<ManagerAccountCard> card_;
};

}  // namespace

SharedManagerSlot make_manager_slot(const SharedLauncherContext& launcher_context, QPointer<LauncherWindow> launcher,
                                    ReviewContext review_context, ManagerViewFactory make_view) {
    auto env = std::make_shared<ManagerEnvironment>(launcher_context->service);
    env->review_context = std::move(review_context);
    env->make_view = std::move(make_view);
    env->platform = launcher_context->platform;
    // The launcher is held weakly and the refresh is skipped once it is gone; the service is held
    // by value.
    env->refresh_launcher = [launcher, service = launcher_context->service] {
        if (launcher) refresh_launcher_after_library_change(*launcher, service);
    };
    // A review that is open and not detached keeps the manager busy.
    env->review_batch_pending = [] { return review_batch_pending(); };
    env->bring_review_window_forward = [] {
        ReviewFlow* flow = review_flow();
        // Without a review flow the answer is false: no window was brought forward.
        return flow && flow->bring_review_window_forward();
    };
    env->review_detached_work_message = []() -> std::optional<std::string> {
        ReviewFlow* flow = review_flow();
        return flow ? flow->waiting_text() : std::nullopt;
    };
    // These entries are taken as they stand now. The launcher's neighbours must be filled before
    // this call, since one set later does not reach the manager's environment.
    const LauncherNeighbours& n = launcher_context->neighbours;
    env->open_import_review_window = n.open_import_review_window;
    env->build_system_commands_batch = n.build_system_commands_batch;
    env->show_integration_window = n.show_integration_window;
    // The program's file choice: the built-in browser or the system dialog, as the setting says.
    env->choose_file = [](QWindow* owner, const std::string& title, const std::string& filters,
                          const std::string& start) { return manager_path_choice(choose_file(owner, title, filters, start)); };
    env->choose_discovery_folder = [](QWindow* owner) { return manager_path_choice(choose_discovery_folder(owner)); };
    // The chosen folder's scan reports in the manager's status line, then in every open window.
    env->start_folder_scan = [service = launcher_context->service](const std::string& folder,
                                                                   QPointer<ManagerView> window) {
        // A scan may still report after the manager window has closed; the weak pointer then drops
        // the text.
        integration::start_folder_scan(folder, service, [window](const QString& text) {
            if (window) window->set_status_text(text);
        });
    };
    env->open_about_window = n.open_about_window;
    env->open_account_window = [] { account::open_account_window(); };
    env->dismiss_elevated_notices = [] { dismiss_elevation_notice(); };
    env->relaunch_guard = [] { relaunch_guard(); };
    // Both values are read at each call, so a dismissal made meanwhile counts the next time the
    // manager asks.
    env->elevated_notice_wanted = [] { return ui_flags().elevated && !elevation_notice_dismissed(); };
    env->bring_to_front = [](QWindow* window) { bring_window_to_front(window); };
    env->show_app_icons = [] { return ui_flags().show_app_icons; };
    env->icon_key = [](const Command& command) { return icon_key_for_target(command); };

    // Sync: edits reach the engine; the account card shows the status line's snapshot.
    env->send_local_change = [](std::int64_t ms) {
        send_to_sync_runner({sync_host::RunnerEventKind::local_change, false, ms});
    };
    env->apply_status_line = [](ManagerView& window) {
        // This card lives only for the call, so its plain reference to the window cannot outlast
        // the window.
        ManagerAccountCard card(window);
        apply_status_line(card);
    };

    // The environment is moved into the slot here, so every callback has to be set above this
    // line.
    auto slot = std::make_shared<ManagerSlot>(std::move(env));
    register_manager_slot(slot);
    // The status line holds its target weakly: the target lives here, beside the slot it reads.
    static thread_local std::shared_ptr<ManagerStatusLineTarget> status_line_target;
    // A second call on this thread replaces the target, and the status line then follows the newer
    // slot. The target holds its slot weakly, so this static does not keep the manager alive.
    status_line_target = std::make_shared<ManagerStatusLineTarget>(slot);
    set_status_line_target(status_line_target);
    return slot;
}

void wire_manager_into_launcher(LauncherNeighbours& neighbours, const SharedManagerSlot& slot) {
    // Without a window factory the launcher's entries stay as they were.
    if (!slot || !slot->env().make_view) return;
    // This entry shares ownership of the slot, which therefore lives at least as long as the entry
    // does. The icon rows below hold it weakly and pass null once it is gone.
    neighbours.open_command_manager = [slot](std::optional<Command> prefill) {
        return open_command_manager(slot, std::move(prefill));
    };
    neighbours.manager_icon_rows = [weak = WeakManagerSlot(slot)]() -> IconRows* {
        return manager_icon_rows(weak.lock());
    };
}

Result<PathChoiceReply> manager_path_choice(Result<PendingPick> pick) {
    using Reply = Result<std::optional<std::string>>;
    // A chosen "/a/b" becomes a success holding that path, and a cancelled pick a success holding
    // nothing, so callers must check both the result and the optional inside it. A failed pick
    // leaves the switch and becomes an error with the outcome's text.
    return relay_pick<Reply>(std::move(pick), [](const PickOutcome& o) -> Reply {
        switch (o.kind) {
            case PickOutcome::Kind::chosen: return std::optional<std::string>(o.text);
            case PickOutcome::Kind::cancelled: return std::optional<std::string>();
            case PickOutcome::Kind::failed: break;
        }
        return make_error(o.text);
    });
}

Status open_manager_for_drop_target(const SharedManagerSlot& slot) {
    // The same test as in wire_manager_into_launcher, but here a missing slot or factory is
    // reported as an error instead of being passed over.
    if (!slot || !slot->env().make_view) return make_error("无法打开命令管理窗口：没有可用的窗口");
    return open_command_manager(slot, std::nullopt);
}

}  // namespace murvale::app
