/*
 * Runs the integration window's actions on the UI thread and leaves the slow work to jobs.
 * Checking, applying and reading the start menu share one pattern: the window is marked busy, a
 * job is started, and a poll calls the matching finish function, which shows the outcome once the
 * reply is in. Applying also depends on an earlier successful check, because the switches mean
 * nothing before it. The folder search runs on its own wait and leaves the window free, and the
 * system commands are handled without a job.
 */
#include "integration/integration_actions.h"

#include "integration/folder_discovery.h"
#include "integration/integration_slot.h"
#include "integration/start_menu_discovery.h"
#include "integration/system_commands.h"
#include "murvale/core/shell_helpers.h"
#include "murvale/core/text.h"
#include "murvale/runtime/command_index.h"
#include "murvale/runtime/import_drafts.h"
#include "services/review_candidates.h"
#include "services/file_choice.h"

#include <array>
#include <optional>

namespace murvale::app::integration {

namespace {

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
QString friendly(std::string_view s) { return qs(friendly_error_text(s)); }

// The reply of a job, read without waiting: nothing while it runs, the worker's own error when
// it ended without one.
template <class T>
std::optional<T> take_reply(ReplyReceiver<T>& rx, const std::function<T(std::string)>& ended) {
    // An empty return means "still running", so the caller just returns and is polled again. A
    // worker that ended without a reply is reported through `ended`, because each reply type
    // carries its failure in its own way.
    std::optional<T> value;
    const ReplyPoll polled = rx.poll(value);
    if (polled == ReplyPoll::pending) return std::nullopt;
    if (!value) return ended(std::string(kWorkerEnded));
    return value;
}

// The slot's window, when it is still the one the job was started for.
IntegrationViewHandle window_for(const WeakIntegrationView& weak) {
    // A window can still be alive after another took its place in the slot. Comparing the two
    // keeps a late reply from being written into a window that is no longer the current one.
    IntegrationViewHandle w = weak.lock();
    if (!w || w != current_integration_window()) return nullptr;
    return w;
}

// The switches the user had turned on when an apply press had to check again first.
using WantedOn = std::optional<std::array<bool, 3>>;

// Ends a status check. `wanted` is empty for a plain check and holds the three switches when an
// apply press had to check first.
void finish_integration_recheck(const WeakIntegrationView& weak, ReplyReceiver<StatusMessage>& rx,
                                const WantedOn& wanted) {
    auto message = take_reply<StatusMessage>(rx, [](std::string e) { return StatusMessage(make_error(std::move(e))); });
    if (!message) return;
    IntegrationViewHandle w = window_for(weak);
    if (!w) {
        stop_integration_job_poll();
        return;
    }
    stop_integration_job_poll();
    w->set_busy(false);
    if (message->ok()) {
        // This overwrites all three switches with the real states, so the wanted ones can be put
        // back only afterwards.
        show_integration_entry_states(*w, **message);
        // From here on an apply press is carried out. A failed check does not get this far, so the
        // next press checks again.
        mark_integration_check_succeeded();
        if (!wanted) {
            w->set_status_message(qs(kDefaultsNote));
            return;
        }
        // Only what the user turned on is kept: a switch left off before any check said nothing,
        // and applying it would remove this directory's own entry.
        const EntryStates& states = **message;
        // Only ever turns a switch on, and leaves foreign entries alone. With wanted {true, false,
        // true} and states {Verified, Verified, Foreign}, the first stays on, the second stays on
        // as the check showed it, and the third stays off.
        auto keep = [&](std::size_t i, void (IntegrationView::*set)(bool)) {
            if ((*wanted)[i] && states[i] != IntegrationEntryState::Foreign) ((*w).*set)(true);
        };
        keep(0, &IntegrationView::set_startup_enabled);
        keep(1, &IntegrationView::set_start_menu_enabled);
        keep(2, &IntegrationView::set_sendto_enabled);
        w->set_status_message(qs(kRechecked));
    } else {
        w->set_status_message(QStringLiteral("无法检查 Windows 集成：") + friendly(message->message()));
    }
}

// Ends an apply job. A worker that died is given a `failure` text, so it takes the same branch as
// a job that could not read the states back.
void finish_integration_apply(const WeakIntegrationView& weak, ReplyReceiver<IntegrationApplyOutcome>& rx) {
    auto outcome = take_reply<IntegrationApplyOutcome>(rx, [](std::string e) {
        IntegrationApplyOutcome o;
        o.failure = std::move(e);
        return o;
    });
    if (!outcome) return;
    // Stopped before the window is looked up, so the poll also ends when the window has gone.
    stop_integration_job_poll();
    IntegrationViewHandle w = window_for(weak);
    if (!w) return;
    w->set_busy(false);
    if (outcome->failure || !outcome->states) {
        w->set_status_message(QStringLiteral("无法重新检查 Windows 集成状态：") + friendly(outcome->failure.value_or("")));
        return;
    }
    // The states are shown before success is judged: after a partial apply the switches tell what
    // is really there, not what was asked for.
    show_integration_entry_states(*w, *outcome->states);
    if (!outcome->partial) {
        // Welcome mode ends only after a complete apply; a partial one leaves it as it was.
        w->set_welcome_mode(false);
        w->set_status_message(qs(kApplied));
    } else {
        w->set_status_message(QStringLiteral("部分操作未完成：") + friendly(*outcome->partial) +
                              QStringLiteral("；上方已显示 Windows 当前实际状态。"));
    }
}

void finish_start_menu_discovery(const WeakIntegrationView& weak, ReplyReceiver<StartMenuMessage>& rx,
                                 const IntegrationContext& context) {
    auto message =
        take_reply<StartMenuMessage>(rx, [](std::string e) { return StartMenuMessage(make_error(std::move(e))); });
    if (!message) return;
    stop_integration_job_poll();
    IntegrationViewHandle w = window_for(weak);
    if (!w) return;
    w->set_busy(false);
    if (!message->ok()) {
        w->set_status_message(QStringLiteral("开始菜单读取未完成：") + friendly(message->message()));
        return;
    }
    if ((*message)->empty()) {
        w->set_status_message(QStringLiteral("开始菜单中没有发现可审核的 .lnk 快捷方式。"));
        return;
    }
    // The command list is read now, not when the job started, so commands added during the scan
    // are taken into account.
    auto drafts = import::collect_start_menu_drafts(**message, runtime::list_commands(context.service));
    std::vector<std::uint64_t> unticked(drafts.auxiliary.begin(), drafts.auxiliary.end());
    ReviewFlow* flow = review_flow();
    // Empty means the review opened; otherwise it holds the reason for the refusal. A missing
    // review flow is reported the same way.
    std::optional<std::string> refused =
        flow ? flow->open_review_for_candidates(import::ReviewSourceKind::start_menu,
                                                prepare_review_candidates(drafts.drafts), unticked, context.review,
                                                w.get())
             : std::optional<std::string>("此版本还不能检查要添加的项目");
    if (refused) w->set_status_message(QStringLiteral("未打开检查窗口：") + friendly(*refused));
    else w->set_status_message(QStringLiteral("已打开开始菜单项目检查窗口，确认后才会添加命令。"));
}

void show_manager_busy_notice(ManagerShellView& m, const QString& action) {
    m.show_notice(3, QStringLiteral("暂时不能") + action, QStringLiteral("命令管理器正在处理上一项操作，完成后再试。"),
                  QString());
}

}  // namespace

// Index 0 is startup, 1 the start menu and 2 SendTo, the order the apply request and the wanted
// switches use too. An entry that needs repair counts as on, so applying without touching its
// switch still asks for it. A foreign entry shows as off and cannot be managed: {NeedsRepair,
// Verified, Foreign} gives on, on, off, with only the last one locked.
void show_integration_entry_states(IntegrationView& w, const EntryStates& states) {
    auto on = [](IntegrationEntryState s) {
        return s == IntegrationEntryState::Verified || s == IntegrationEntryState::NeedsRepair;
    };
    auto manageable = [](IntegrationEntryState s) { return s != IntegrationEntryState::Foreign; };
    auto text = [](IntegrationEntryState s) { return qs(entry_state_text(s)); };
    w.set_startup_enabled(on(states[0]));
    w.set_startup_manageable(manageable(states[0]));
    w.set_startup_status(text(states[0]));
    w.set_start_menu_enabled(on(states[1]));
    w.set_start_menu_manageable(manageable(states[1]));
    w.set_start_menu_status(text(states[1]));
    w.set_sendto_enabled(on(states[2]));
    w.set_sendto_manageable(manageable(states[2]));
    w.set_sendto_status(text(states[2]));
}

namespace {

// Does not set busy itself, though a failed start and the finish function both clear it;
// integration_apply sets it before calling.
void start_status_check(const WeakIntegrationView& weak, const IntegrationContext& c, WantedOn wanted) {
    IntegrationViewHandle w = weak.lock();
    if (!w) return;
    auto rx = start_integration_status_job(c.data_dir, c.executable, c.io);
    if (!rx) {
        w->set_busy(false);
        w->set_status_message(friendly("无法启动 Windows 集成任务：" + rx.message()));
        return;
    }
    // The poll owns the receiver and holds the window weakly, so a running job does not keep a
    // closed window alive.
    start_integration_job_poll([weak, rx = std::move(*rx), wanted]() mutable {
        finish_integration_recheck(weak, rx, wanted);
    });
}

}  // namespace

void start_integration_status_check(const WeakIntegrationView& weak, const IntegrationContext& c) {
    start_status_check(weak, c, std::nullopt);
}

void integration_apply(const WeakIntegrationView& weak, const IntegrationContext& c) {
    IntegrationViewHandle w = weak.lock();
    // Busy stays set while a job is polled, so a second press cannot start another job beside it.
    if (!w || w->busy()) return;
    // Until a check has shown the real state, the switches say nothing about the entries and
    // applying them would remove this directory's own entries.
    if (w != current_integration_window()) return;
    if (!integration_check_succeeded()) {
        // The last check failed, and its cause may be gone by now: check again first. Nothing is
        // applied on this press; once the check shows the real state the switches mean something
        // and the next press applies them. The switches turned on stay on over the check.
        const std::array<bool, 3> wanted{w->startup_enabled(), w->start_menu_enabled(), w->sendto_enabled()};
        w->set_busy(true);
        w->set_status_message(qs(kCheckingStatus));
        // The switches were copied above because the check will overwrite them;
        // finish_integration_recheck puts back those that were on.
        start_status_check(weak, c, wanted);
        return;
    }
    IntegrationApplyRequest request{c.data_dir, c.executable,
                                    {w->startup_enabled(), w->start_menu_enabled(), w->sendto_enabled()}};
    w->set_busy(true);
    w->set_status_message(qs(kApplying));
    auto rx = start_integration_apply_job(std::move(request), c.io);
    if (!rx) {
        // No poll was started, so nothing else would clear busy.
        w->set_busy(false);
        w->set_status_message(friendly("无法启动 Windows 集成任务：" + rx.message()));
        return;
    }
    start_integration_job_poll([weak, rx = std::move(*rx)]() mutable { finish_integration_apply(weak, rx); });
}

// Needs no successful check first, unlike applying, since it does not read the switches.
void integration_discover(const WeakIntegrationView& weak, const IntegrationContext& c) {
    IntegrationViewHandle w = weak.lock();
    if (!w || w->busy()) return;
    w->set_busy(true);
    w->set_status_message(qs(kScanningMenu));
    auto rx = start_start_menu_scan_job(c.data_dir, c.executable, c.io);
    if (!rx) {
        w->set_busy(false);
        w->set_status_message(friendly("无法启动 Windows 集成任务：" + rx.message()));
        return;
    }
    // The context is copied into the poll because the service and the review settings are needed
    // once the scan is done, after this call has returned.
    start_integration_job_poll(
        [weak, rx = std::move(*rx), c]() mutable { finish_start_menu_discovery(weak, rx, c); });
}

// The obstacles are tested before the picker opens, so the user does not choose a folder in vain:
// first a batch already under review, then a busy command manager, then unsaved changes in it.
void integration_discover_folder(const WeakIntegrationView& weak, const IntegrationContext& c) {
    IntegrationViewHandle w = weak.lock();
    if (!w || w->busy()) return;
    // The call both raises an open review window and tells whether there was one; without a review
    // flow the test is skipped.
    if (ReviewFlow* flow = review_flow(); flow && flow->bring_review_window_forward()) {
        const auto waiting = flow->waiting_text();
        w->set_status_message(waiting ? qs(*waiting) : QStringLiteral("已经有一批项目在等你检查"));
        return;
    }
    if (ManagerShellView* m = current_manager_view()) {
        if (m->busy()) {
            show_manager_busy_notice(*m, QStringLiteral("从文件夹发掘程序"));
            w->set_status_message(QStringLiteral("命令管理器正在处理上一项操作，请完成后再试。"));
            return;
        }
        if (m->has_unsaved_changes()) {
            show_unsaved_draft_notice(*m, QStringLiteral("从文件夹发掘程序"));
            w->set_status_message(QStringLiteral("命令还有未保存的修改，请先保存后再试。"));
            return;
        }
    }
    // A chooser supplied by the context takes precedence over the standard one.
    auto pick = c.choose_folder ? c.choose_folder(w->toolkit_window()) : choose_discovery_folder(w->toolkit_window());
    if (!pick) {
        w->set_status_message(QStringLiteral("无法打开文件夹选择器：") + friendly(pick.message()));
        return;
    }
    w->set_status_message(QStringLiteral("请选择要扫描程序的本地文件夹…"));
    // A wait of its own, not the window's: the folder choice leaves the window's other actions
    // free, and closing the window drops only these status texts, never the scan or its review.
    wait_for_discovery_folder(std::move(*pick), c.service, [weak](const QString& text) {
        // Only the window's life is checked here, not whether it is still the current one; once it
        // is gone the texts are dropped.
        if (IntegrationViewHandle v = weak.lock()) v->set_status_message(text);
    });
}

void integration_system_commands(const WeakIntegrationView& weak, const IntegrationContext& c) {
    IntegrationViewHandle w = weak.lock();
    if (!w || w->busy()) return;
    // Runs to its end within this call, so busy is never set. Only a failure leaves a status text.
    Status opened = build_system_commands_batch(runtime::list_commands(c.service), c.review, w.get());
    if (!opened) w->set_status_message(friendly(opened.message()));
}

}  // namespace murvale::app::integration
