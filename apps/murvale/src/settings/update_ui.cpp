/*
 * Runs an update check on a worker thread and shows its outcome in the settings window. One
 * process-wide state holds what the panel displays, and one set of hooks supplies the window, the
 * live settings and replacements for the clock, environment and thread start. A check marks the
 * state as checking, copies what the worker needs into a job, and the worker asks the sync
 * component. The outcome is queued back to the application object's thread, which updates the
 * state, records the time of a successful check and refreshes the panel. Neither the state nor the
 * hooks are locked, so the worker must keep away from both.
 */
#include "settings/update_ui.h"

#include "murvale/core/text.h"
#include "murvale/core/version.h"
#include "murvale/platform/thread.h"
#include "settings/settings_view.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include <array>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <memory>
#include <system_error>
#include <thread>

namespace murvale::app {

namespace {

UpdateCheckHooks& hooks() {
    static UpdateCheckHooks h;
    return h;
}

// Filled completely before the worker starts, so run_update_check needs neither hooks() nor
// update_ui_state().
struct UpdateCheckJob {
    runtime::RuntimeService service;
    std::filesystem::path data_dir;
    UpdateCheckArgs args;
    std::optional<std::string> server;
    std::function<std::int64_t()> now;
    bool manual = false;
};

struct UpdateCheckOutcome {
    UpdateReply reply;
    std::int64_t checked_at = 0;
    bool manual = false;
};

// Computes a - b, clamped to the int64 range. Overflow with a negative b can only be upward, and
// with a positive b only downward: the maximum minus -1 stays the maximum, the minimum minus 1
// stays the minimum.
std::int64_t saturating_difference(std::int64_t a, std::int64_t b) {
    std::int64_t out = 0;
    if (__builtin_sub_overflow(a, b, &out))
        return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return out;
}

// An unset variable gives nullopt, while one set to nothing gives an empty string;
// update_check_args treats both as no base URL.
std::optional<std::string> environment(const char* name) {
    if (hooks().getenv) return hooks().getenv(name);
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
}

// Only a successful check moves the stored time, so a failed one does not postpone the next
// automatic check. The panel is refreshed either way, which is how both outcomes of
// show_update_check_result reach the window.
void record_update_check_time(bool ok, std::int64_t checked_at) {
    const UpdateCheckHooks& h = hooks();
    if (ok && h.live) {
        h.live->last_update_check_ms = checked_at;
        SettingsView* window = h.open_window ? h.open_window() : nullptr;
        // A save in flight carries the time when it lands (its answer keeps the later time).
        if (!(window && window->saving()) && h.write_settings) h.write_settings(*h.live);
    }
    refresh_update_panel();
}

// Runs on the application object's thread, queued by post_outcome. The checking flag is cleared
// before anything else, so every path ends with a refresh that shows the check as finished and
// lets a new one start.
void show_update_check_result(UpdateCheckOutcome outcome) {
    UpdateUiState& state = update_ui_state();
    state.checking = false;
    if (!outcome.reply.ok()) {
        // A failed automatic check says nothing; the details of an earlier find stay.
        if (outcome.manual) {
            const sync_host::SyncError& error = outcome.reply.error();
            // A stalled component arrives under the same "network" code as a failed connection, so
            // only the message tells the two apart.
            const bool stalled = error.code == "network" && error.message == sync_host::kComponentStalled;
            if (stalled) {
                state.status = std::string(kUpdateComponentStalled);
            } else {
                // Network failures get a fixed sentence; an error with another code, such as
                // "local" from a failed launch configuration, shows its own message.
                state.status = error.code == "network" ? std::string(kUpdateNetworkFailed) : error.message;
            }
        }
        record_update_check_time(false, outcome.checked_at);
        return;
    }
    const UpdateCheckResult& result = outcome.reply.value();
    if (result.status == "available") {
        state.available = true;
        state.latest_version = result.latest_version;
        state.notes_summary = result.notes_summary;
        state.download_page = result.download_page;
        state.install_command = install_command_of(result);
        state.status = std::string(kUpdateFoundPrefix) + result.latest_version;
    } else {
        // Every status other than "available" counts as up to date, and the details of an earlier
        // find are cleared with it so the panel cannot offer an old download.
        state.available = false;
        state.latest_version.clear();
        state.notes_summary.clear();
        state.download_page.clear();
        state.install_command.clear();
        state.status = std::string(kUpdateUpToDate);
    }
    record_update_check_time(true, outcome.checked_at);
}

void post_outcome(UpdateCheckOutcome outcome) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;  // no event loop to take it: dropped
    // The queued functor holds a shared pointer, so copying the functor does not copy the reply.
    auto shared = std::make_shared<UpdateCheckOutcome>(std::move(outcome));
    QMetaObject::invokeMethod(app, [shared] { show_update_check_result(std::move(*shared)); }, Qt::QueuedConnection);
}

// Worker thread body. It uses the running sync component if there is one, otherwise it launches a
// temporary one for this single request; each branch fills the reply before it is dereferenced
// below.
void run_update_check(UpdateCheckJob job) {
    platform::set_current_thread_name(kUpdateWorkerName);
    std::optional<UpdateReply> reply;
    if (std::shared_ptr<sync_host::SyncClient> running = sync_host::current_sync_client()) {
        // The running component is shared with sync and stays up.
        reply.emplace(request_update_check(*running, job.args));
    } else {
        // The fallback stays in place when the stored id cannot be asked for, gives no answer,
        // fails, is missing or is empty.
        std::string install_id(kUpdateInstallIdFallback);
        if (auto asked = runtime::read_sync_value(job.service, "install_id")) {
            if (auto got = asked->recv(); got && got->ok() && got->value() && !got->value()->empty())
                install_id = *got->value();
        }
        auto config = sync_host::sync_component_launch_config(job.data_dir, job.server, install_id);
        if (!config) {
            // A configuration failure becomes an ordinary failed reply, so it takes the same way
            // back to the panel and the checking flag is still cleared.
            reply.emplace(sync_host::SyncError{"local", config.message()});
        } else {
            sync_host::SyncClient temporary(std::move(*config));
            reply.emplace(request_update_check(temporary, job.args));
            sync_host::shutdown_sync_component(temporary);
        }
    }
    // The time is taken after the answer, so the automatic interval counts from the end of the
    // check, not its start.
    UpdateCheckOutcome outcome{std::move(*reply), job.now ? job.now() : now_unix_ms(), job.manual};
    post_outcome(std::move(outcome));
}

// Takes the value of a read, or returns its failure.
#define MURVALE_TAKE(var, expr)       \
    auto var##_read = (expr);         \
    if (!var##_read) return var##_read.error(); \
    auto var = std::move(*var##_read)

Result<std::uint32_t> read_priority(const sync::ValueRecord& rec) {
    auto v = rec.u64("priority", std::numeric_limits<std::uint32_t>::max());
    if (!v) return v.error();
    return static_cast<std::uint32_t>(*v);
}

}  // namespace

// Created on first use and shared by the check and the panel, so a result outlives the window and
// can fill one opened later.
UpdateUiState& update_ui_state() {
    static UpdateUiState state;
    return state;
}

UpdateCheckArgs update_check_args(std::string_view version, const std::optional<std::string>& base_url_env) {
    UpdateCheckArgs args;
    args.current_version = std::string(version);
    auto parsed = parse_version(version);
    // Every pre-release asks the beta feed; an unreadable version asks the stable one.
    args.channel = parsed && parsed->channel != ReleaseChannel::stable ? "beta" : "stable";
    // A base URL that is blank or not valid UTF-8 is dropped without an error: "  " trims to
    // nothing, and the request then carries no baseUrl.
    if (base_url_env && text::is_valid_utf8(*base_url_env)) {
        std::string trimmed = text::trim(*base_url_env);
        if (!trimmed.empty()) args.base_url = std::move(trimmed);
    }
    return args;
}

sync::Value update_check_args_value(const UpdateCheckArgs& args) {
    sync::Value v = sync::Value::object();
    if (args.base_url) v["baseUrl"] = sync::make_string(*args.base_url);
    v["channel"] = sync::make_string(args.channel);
    v["currentVersion"] = sync::make_string(args.current_version);
    return v;
}

Result<UpdateCheckResult> read_update_check_result(const sync::Value& value) {
    // request_update_check lists the same ten names for its duplicate rule, so a change to the
    // reply's members has to be made in both places.
    static constexpr std::array<std::string_view, 10> fields{
        "status",       "currentVersion", "latestVersion", "channel",  "notesSummary",
        "notesUrl",     "downloadPage",   "installCmd",    "scoopCmd", "mirrors"};
    sync::ValueRecord::Rules rules;
    rules.objects_only = true;
    // Each MURVALE_TAKE returns from the whole function on failure, so the first unreadable member
    // rejects the reply and no partly filled result gets out.
    MURVALE_TAKE(rec, sync::ValueRecord::open(value, fields, rules));
    UpdateCheckResult r;
    MURVALE_TAKE(status, rec.string("status"));
    MURVALE_TAKE(current, rec.string("currentVersion"));
    MURVALE_TAKE(latest, rec.string("latestVersion"));
    MURVALE_TAKE(channel, rec.string("channel"));
    MURVALE_TAKE(notes, rec.string("notesSummary"));
    MURVALE_TAKE(notes_url, rec.string("notesUrl"));
    MURVALE_TAKE(page, rec.string("downloadPage"));
    MURVALE_TAKE(install, rec.string("installCmd"));
    MURVALE_TAKE(scoop, rec.opt_string("scoopCmd"));
    r.status = std::move(status);
    r.current_version = std::move(current);
    r.latest_version = std::move(latest);
    r.channel = std::move(channel);
    r.notes_summary = std::move(notes);
    r.notes_url = std::move(notes_url);
    r.download_page = std::move(page);
    r.install_cmd = std::move(install);
    r.scoop_cmd = std::move(scoop);
    // Absent means none; null is a wrong type.
    if (const sync::Value* mirrors = rec.raw("mirrors")) {
        if (!mirrors->is_array()) return make_error("expected an array: mirrors");
        static constexpr std::array<std::string_view, 4> mirror_fields{"id", "region", "baseUrl", "priority"};
        // One unreadable mirror fails the entire reply; it is not skipped.
        for (const sync::Value& m : *mirrors) {
            MURVALE_TAKE(mr, sync::ValueRecord::open(m, mirror_fields, rules));
            UpdateMirrorInfo info;
            MURVALE_TAKE(id, mr.string("id"));
            MURVALE_TAKE(region, mr.string("region"));
            MURVALE_TAKE(base, mr.string("baseUrl"));
            MURVALE_TAKE(priority, read_priority(mr));
            info.id = std::move(id);
            info.region = std::move(region);
            info.base_url = std::move(base);
            info.priority = priority;
            r.mirrors.push_back(std::move(info));
        }
    }
    return r;
}

// Errors from the call pass through unchanged, which keeps the code that show_update_check_result
// chooses its sentence by. Shutting the client down is left to the caller, since it may be the
// shared one.
UpdateReply request_update_check(sync_host::SyncClient& client, const UpdateCheckArgs& args) {
    // The reply's listed members may not repeat (the protocol alone would keep the last).
    sync_host::SyncClient::CallRules rules;
    rules.unique_result_keys = {"status",       "currentVersion", "latestVersion", "channel",  "notesSummary",
                                "notesUrl",     "downloadPage",   "installCmd",    "scoopCmd", "mirrors"};
    auto answer = client.call("update.check", update_check_args_value(args), rules);
    if (!answer.ok()) return answer.error();
    auto result = read_update_check_result(answer.value());
    // The reader's own detail is not shown.
    if (!result) return sync_host::make_protocol_error(kUpdateReplyUnreadable);
    return std::move(*result);
}

// The general command wins unless it is blank: an install command of "  " with a scoop command of
// " abc " gives "abc". With neither, the result is empty.
std::string install_command_of(const UpdateCheckResult& result) {
    std::string install = text::trim(result.install_cmd);
    if (!install.empty()) return install;
    if (result.scoop_cmd) return text::trim(*result.scoop_cmd);
    return {};
}

// Without a recorded check, one is due at once. A difference exactly equal to the interval is due,
// one millisecond less is not. Saturation keeps extreme stored values harmless: a last check at
// the int64 minimum yields the maximum difference and is due.
bool auto_update_check_due(bool auto_check, std::optional<std::int64_t> last_check_ms, bool test_mode,
                           std::int64_t now_ms) {
    if (test_mode || !auto_check) return false;
    if (last_check_ms && saturating_difference(now_ms, *last_check_ms) < kAutoUpdateCheckIntervalMs) return false;
    return true;
}

std::int64_t now_unix_ms() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    // A clock set before 1970 gives 0, not a negative time.
    return ms < 0 ? 0 : static_cast<std::int64_t>(ms);
}

// Replaces the whole set: a hook left empty in the new one falls back to its default, even if it
// was set before.
void configure_update_check(UpdateCheckHooks h) { hooks() = std::move(h); }

void reset_update_check() {
    hooks() = UpdateCheckHooks{};
    update_ui_state() = UpdateUiState{};
}

// Whether a check is due is decided now, not when the timer fires. By then a manual check may be
// running, in which case start_update_check ignores the delayed call.
void schedule_auto_update_check(bool auto_check, std::optional<std::int64_t> last_check_ms, bool test_mode,
                                runtime::RuntimeService service) {
    if (test_mode) return;
    const std::int64_t now = hooks().now_ms ? hooks().now_ms() : now_unix_ms();
    if (!auto_update_check_due(auto_check, last_check_ms, false, now)) return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    // With the application as context object, the timer's call is dropped if the application is
    // destroyed first.
    QTimer::singleShot(hooks().auto_delay_ms, app,
                       [service = std::move(service)]() mutable { start_update_check(std::move(service), false); });
}

// Call it on the UI thread. While a check is running a further call does nothing, so a manual
// request made during an automatic check does not turn that check into a manual one.
void start_update_check(runtime::RuntimeService service, bool manual) {
    UpdateUiState& state = update_ui_state();
    if (state.checking) return;
    // Set before the worker exists, so the panel shows the check at once and a second call is
    // already refused.
    state.checking = true;
    if (manual) state.status = std::string(kUpdateChecking);
    refresh_update_panel();

    const UpdateCheckHooks& h = hooks();
    // The service is copied, not moved, because data_dir() is read from it right after. Version
    // and environment are also read here, on the calling thread.
    UpdateCheckJob job{service, service.data_dir(),
                       update_check_args(h.version.empty() ? kProgramVersion : std::string_view(h.version),
                                         environment("MURVALE_UPDATE_BASE_URL")),
                       h.server_override, h.now_ms, manual};
    bool started = false;
    auto body = [job = std::move(job)]() mutable { run_update_check(std::move(job)); };
    if (h.start_thread) {
        started = h.start_thread(std::move(body));
    } else {
        try {
            // Detached because nobody waits for the worker; its result comes back through
            // post_outcome. The constructor throws system_error when no thread can be started.
            std::thread(std::move(body)).detach();
            started = true;
        } catch (const std::system_error&) {
            started = false;
        }
    }
    if (!started) {
        // No outcome will arrive to clear the flag, and left set it would block every later check.
        state.checking = false;
        if (manual) state.status = std::string(kUpdateThreadFailed);
        refresh_update_panel();
    }
}

// Copies the full state every time, so callers need not know which part changed.
void fill_update_panel(SettingsView& window) {
    const UpdateUiState& state = update_ui_state();
    window.set_update_available(state.available);
    window.set_update_checking(state.checking);
    window.set_update_status_text(QString::fromStdString(state.status));
    window.set_update_version(QString::fromStdString(state.latest_version));
    window.set_update_detail(QString::fromStdString(state.notes_summary));
    window.set_update_download_url(QString::fromStdString(state.download_page));
    window.set_update_command(QString::fromStdString(state.install_command));
}

void refresh_update_panel() {
    SettingsView* window = hooks().open_window ? hooks().open_window() : nullptr;
    if (!window) return;
    // Read before the fill overwrites it. The scroll happens only when an update newly appears: a
    // repeated check that finds one again goes from true to true and leaves the page where it is.
    const bool was_available = window->update_available();
    fill_update_panel(*window);
    if (!was_available && window->update_available() && hooks().scroll_to_update) hooks().scroll_to_update();
}

}  // namespace murvale::app
