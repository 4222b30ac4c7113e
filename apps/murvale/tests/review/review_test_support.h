/*
 * Lets a test drive the review from opening to commit without a real window, manager or file
 * dialog. Constructing the harness starts a data service in its own folder and installs an
 * environment whose callbacks record what the review asked for in the harness's public fields. A
 * test sets the failure and hold fields before an action and reads the recorded ones after it,
 * waiting through the spin helpers where work finishes later. The review state and its environment
 * are global, so only one harness may be alive at a time.
 */
#pragma once
// The review's tests: the real runtime data service over murvale.db in a private folder (behind
// the manager tests' gate store, which can hold a step), the recording fake of the review window,
// a fake manager as the shell sees it, and a harness that installs them as the review's
// environment.

#include "fake_review_view.h"
#include "manager_test_support.h"
#include "murvale/core/export_document.h"
#include "review/review_session.h"

#include <QPointer>

#include <fstream>
#include <thread>

namespace murvale::app::testing {

// The test writes the state fields the review reads through the getters, and the setters keep just
// the last value handed over.
class ReviewFakeManager final : public ManagerShellView {
public:
    bool busy() const override { return is_busy; }
    bool has_unsaved_changes() const override { return dirty; }
    QString alias_text() const override { return alias; }
    QString title_text() const override { return draft_title; }
    // Clears the action label, so a label read after a notice was set for that notice and not left
    // from an earlier one.
    void show_notice(int k, const QString& t, const QString& m, const QString&) override {
        kind = k;
        title = t;
        message = m;
        action.clear();
    }
    void set_notice_title(const QString& t) override { title = t; }
    void set_notice_action(const QString& label, bool) override { action = label; }
    void set_status_text(const QString& t) override { status = t; }
    void set_elevated_notice_visible(bool) override {}
    void invoke_discard() override {}

    bool is_busy = false, dirty = false;
    bool review_busy = false;  // as the review last set it
    QString alias, draft_title, title, message, action, status;
    int kind = 0;
};

// Empty title and target fall back to values made from the alias: candidate("a") has source
// "/drop/a", title "a" and target "/usr/bin/a". A row without a target is therefore made by
// clearing the field afterwards.
inline import::ReviewCandidate candidate(const std::string& alias, const std::string& title = "",
                                         const std::string& target = "") {
    import::ReviewCandidate c;
    c.source = "/drop/" + alias;
    c.command = new_command(alias, title.empty() ? alias : title, target.empty() ? "/usr/bin/" + alias : target);
    return c;
}

inline std::string text(const QString& s) { return s.toStdString(); }

// The longest text the view was handed for its list rows and its detail panel: no field longer
// than the command limits (plus the excerpt's ellipsis) may reach a window.
inline qsizetype longest_review_text(ReviewView& w) {
    qsizetype longest = 0;
    for (const auto& row : w.rows()) longest = std::max({longest, row.title.size(), row.alias.size(), row.target.size()});
    for (const QString& t : {w.detail_heading(), w.detail_alias(), w.detail_title(), w.detail_target(),
                             w.detail_category(), w.detail_existing(), w.detail_incoming(), w.detail_hint(),
                             w.detail_message(), w.detail_note(), w.detail_error()})
        longest = std::max(longest, t.size());
    return longest;
}
// The limit is in bytes while QString::size() counts UTF-16 units. UTF-8 text never decodes to
// more units than it has bytes, so a target of exactly the limit stays below this bound.
inline constexpr qsizetype kLongestReviewText = 2 * static_cast<qsizetype>(kMaxTargetBytes) + 8;

// The environment's callbacks capture this, so the harness must stay where it was built.
class ReviewHarness {
public:
    ReviewHarness() {
        reset_ui_state();
        reset_review_state_for_tests();
        auto connection = store::open_store(folder.path() / "murvale.db");
        if (!connection.ok()) {
            // Aborts because a constructor cannot use the ASSERT macros, and the other methods
            // dereference the service unchecked.
            ADD_FAILURE() << connection.message();
            std::abort();
        }
        auto started = runtime::start_runtime_service(
            std::make_unique<GateStore>(runtime::sqlite_service_store(std::move(*connection)), gate), folder.path());
        if (!started.ok()) {
            ADD_FAILURE() << started.message();
            std::abort();
        }
        service.emplace(std::move(*started));

        auto e = std::make_shared<ReviewEnvironment>();
        // Counts attempts, failed ones included, so zero proves that a refusal came before any
        // window was asked for. fail_show is copied here and a later change affects only the next
        // window.
        e->make_window = [this]() -> Result<std::unique_ptr<ReviewView>> {
            ++windows_made;
            if (window_error) return make_error(*window_error);
            auto v = std::make_unique<FakeReviewView>();
            v->fail_show = fail_show;
            view = v.get();
            return std::unique_ptr<ReviewView>(std::move(v));
        };
        e->manager_view = [this]() -> ManagerShellView* { return manager_open ? &manager : nullptr; };
        // Computed afresh from the review's state, so a detached review, which is no longer
        // pending, frees the manager.
        e->update_manager_busy = [this] { manager.review_busy = review_batch_pending(); };
        e->refresh_manager_list = [this] { ++manager_refreshes; };
        e->refresh_launcher = [this] { ++launcher_refreshes; };
        e->launcher_status = [this](const QString& t) { launcher_status = t; };
        e->send_local_change = [this] { ++sync_events; };
        // The arguments are recorded before the refusal is considered: one refused and one
        // accepted call leave two titles. Building each string from its view keeps the NUL
        // characters inside the filter.
        e->choose_file = [this](QWindow*, std::string_view title, std::string_view filter,
                                std::string_view start) -> Result<PendingPick> {
            pick_titles.emplace_back(title);
            pick_filters.emplace_back(filter);
            pick_starts.emplace_back(start);
            if (pick_refusal) return make_error(*pick_refusal);
            // The harness keeps the sending end, so the dialog counts as open until the test sends
            // an outcome through pending_pick.
            auto [tx, rx] = make_reply_slot<PickOutcome>();
            pending_pick.emplace(std::move(tx));
            return rx;
        };
        e->start_check_thread = [this](std::function<void()> job) {
            // Holding wins over losing when both are set; a held job runs only when the test calls
            // it.
            if (hold_checks) {
                held_checks.push_back(std::move(job));
                return;
            }
            if (lose_checks) return;  // the worker never starts: its sender goes with the job
            std::thread(std::move(job)).detach();
        };
        env = e;
        set_review_environment(e);
    }

    ~ReviewHarness() {
        // Order matters: the review ends while its callbacks still exist, then the environment
        // goes, as it points into this object. Deferred deletions are run by hand because no event
        // loop follows, and the gate opens before the shutdown so that no store step is still
        // held.
        reset_review_state_for_tests();
        set_review_environment(nullptr);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        gate_release();
        runtime::shutdown_runtime_service(*service);
        reset_ui_state();
    }

    const runtime::RuntimeService& svc() const { return *service; }
    // Needs a window that was made and still exists; the review owns it, and the QPointer turns
    // null when it is destroyed.
    FakeReviewView& w() { return *view; }

    // Blocks until the service answers, so the command is stored on return. A failure is recorded
    // and gives an empty command, and the test runs on.
    Command seed(const std::string& alias, const std::string& title = "") {
        Command c = new_command(alias, title.empty() ? alias : title, "/usr/bin/" + alias);
        auto reply = runtime::request_save_command(*service, std::move(c));
        if (!reply.ok()) {
            ADD_FAILURE() << reply.message();
            return {};
        }
        auto out = reply->recv();
        if (!out || !out->ok()) {
            ADD_FAILURE() << "seed failed";
            return {};
        }
        return (*out)->command;
    }
    std::optional<Command> stored(const std::string& alias) const {
        for (auto& c : runtime::list_commands(*service))
            if (c.alias == alias) return c;
        return std::nullopt;
    }

    // A ready batch of dropped items (or another kind), opened as the drop road opens it.
    Status open_batch(std::vector<import::ReviewCandidate> candidates,
                      import::ReviewSourceKind kind = import::ReviewSourceKind::dropped_items,
                      std::vector<std::uint64_t> unticked = {}) {
        return open_review_for_candidates(kind, std::move(candidates), unticked, *service);
    }
    // A file import's batch, as the file read builds it, without the file.
    Status open_file_batch(std::vector<import::ReviewCandidate> candidates) {
        // Clashes are judged against the commands stored at this moment, so seed() must come first
        // for a row to open as a conflict.
        auto batch = import::build_review_batch(0, std::move(candidates), runtime::list_commands(*service), false);
        return open_import_review_window(std::move(batch), std::nullopt, *service, true);
    }

    std::filesystem::path write_export(const std::vector<Command>& commands, const std::string& name = "export.json") {
        json::Json doc = export_document_value(commands);
        const auto path = folder.path() / name;
        // The temporary stream closes at the end of this statement, so the file is complete before
        // its path is returned.
        std::ofstream(path) << doc.dump(2);
        return path;
    }

    // Until no background work is outstanding and the review is idle (or gone).
    bool wait_idle() {
        // Phase 0 alone is not enough, since the poll may still be running. A review that has gone
        // also counts, so check the phase where that matters.
        return spin_until([] {
            auto phase = current_review_phase();
            return !phase || (*phase == 0 && !review_poll_running());
        });
    }
    bool wait_closed() {
        return spin_until([] { return current_review_serial() == 0; });
    }
    // Lets the 300 ms detail timer fire.
    void let_detail_timer_fire() { spin_for(400); }

    // An export holding one command whose title is `title_bytes` long, far over the limit.
    std::filesystem::path write_huge_title_export(std::size_t title_bytes = 8u << 20) {
        // The default 8u << 20 is 8,388,608 bytes, one per letter.
        return write_export({new_command("huge", std::string(title_bytes, 't'), "/usr/bin/huge")}, "huge.json");
    }

    std::vector<std::string> backups(const std::string& prefix) const {
        std::vector<std::string> out;
        std::error_code ec;
        // With the error code, a missing backups folder gives an empty list instead of an
        // exception. The order of the names is unspecified.
        for (const auto& entry : std::filesystem::directory_iterator(folder.path() / "backups", ec))
            if (entry.path().filename().string().rfind(prefix, 0) == 0) out.push_back(entry.path().filename().string());
        return out;
    }

    // Call it before the action that reaches the step, then wait_held(), check the state in
    // between, and gate_release().
    void hold(const std::string& step) { gate->hold(step); }
    bool wait_held() { return spin_until([&] { return gate->is_holding(); }); }
    void gate_release() { gate->release(); }

    TempFolder folder;
    std::shared_ptr<GateStore::Gate> gate = std::make_shared<GateStore::Gate>();
    std::optional<runtime::RuntimeService> service;
    std::shared_ptr<ReviewEnvironment> env;
    QPointer<FakeReviewView> view;
    ReviewFakeManager manager;
    // False by default: the review then sees no manager, and the busy and dirty fields have no
    // effect.
    bool manager_open = false;
    std::optional<std::string> window_error;
    bool fail_show = false;
    int windows_made = 0, manager_refreshes = 0, launcher_refreshes = 0, sync_events = 0;
    QString launcher_status;
    std::vector<std::string> pick_titles, pick_filters, pick_starts;
    std::optional<std::string> pick_refusal;
    std::optional<ReplySender<PickOutcome>> pending_pick;
    bool hold_checks = false, lose_checks = false;
    std::vector<std::function<void()>> held_checks;
};

}  // namespace murvale::app::testing
