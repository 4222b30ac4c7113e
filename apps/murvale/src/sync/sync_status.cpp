/*
 * Keeps the sync status that the tray, the account card and the account window show, as one
 * snapshot per thread, so its callers have to stay on one thread. Stored values fill it at launch,
 * runner events change it, and a minute timer renews the elapsed time. Changes from these paths
 * are handed to the three places by publish_status_line. A runner event changes the snapshot only
 * while sync_enabled is set, which load_sync_status does for a signed-in account with sync on.
 */
#include "sync/sync_status.h"

#include "murvale/core/text.h"
#include "murvale/sync_host/account_texts.h"
#include "shell/tray.h"

#include <QCoreApplication>
#include <QTimer>

#include <array>
#include <charconv>

namespace murvale::app {

namespace {

struct StatusLineState {
    SyncStatusSnapshot snapshot;
    std::weak_ptr<StatusLineTarget> target;
    std::function<void(const SyncStatusSnapshot&)> account_window;
    std::function<std::int64_t()> clock;
    QTimer* minute_timer = nullptr;
};

StatusLineState& state() {
    thread_local StatusLineState s;
    return s;
}

std::int64_t now_ms() { return state().clock ? state().clock() : sync_host::now_unix_ms(); }

// An optional sign, then digits only; anything else or an overflow is no time.
std::optional<std::int64_t> parse_ms(const std::string& text) {
    std::string_view t = text;
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    if (t.empty() || t == "-") return std::nullopt;
    std::int64_t value = 0;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), value);
    // from_chars stops at the first character that is no digit, so "12x" yields 12 with the end
    // not reached and is refused; an overflow sets ec.
    if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return std::nullopt;
    return value;
}

// An error as the status lines show it: cut as the stored copy is, on one line. The live message
// of a failed pass comes from the cloud and may be of any length.
std::string failed_text(std::string_view error) { return "同步出错：" + text::quoted_value(error); }

void start_minute_refresh() {
    auto& s = state();
    if (s.minute_timer) return;
    // Parented to the application so it lives as long as the event loop; never stopped.
    s.minute_timer = new QTimer(QCoreApplication::instance());
    s.minute_timer->setInterval(60'000);
    QObject::connect(s.minute_timer, &QTimer::timeout, s.minute_timer, [] { refresh_status_line_every_minute(); });
    s.minute_timer->start();
}

}  // namespace

SyncStatusText sync_status_text(bool has_last_sync, std::int64_t last_sync_ms, const std::optional<std::string>& error,
                                std::int64_t now) {
    // An error outranks an earlier success; an empty error text counts as none.
    if (error && !error->empty()) return {failed_text(*error), SyncStatusState::failed};
    if (has_last_sync) {
        std::int64_t diff = 0;
        // A difference beyond 64 bits is clamped: now 0 with last_sync_ms INT64_MIN gives
        // INT64_MAX, and an overflow the other way gives 0. An ordinary pair such as 180000 and
        // 60000 gives 120000.
        if (__builtin_sub_overflow(now, last_sync_ms, &diff)) diff = now > last_sync_ms ? INT64_MAX : 0;
        return {"已同步 · " + sync_host::elapsed_text(diff), SyncStatusState::synced};
    }
    return {"尚未同步", SyncStatusState::idle};
}

// This is the live snapshot; a caller that changes it has to publish for the change to be shown
// everywhere.
SyncStatusSnapshot& sync_status_snapshot() { return state().snapshot; }

void set_status_line_target(std::weak_ptr<StatusLineTarget> target) { state().target = std::move(target); }

void set_account_window_status_hook(std::function<void(const SyncStatusSnapshot&)> hook) {
    state().account_window = std::move(hook);
}

void set_status_line_clock_for_tests(std::function<std::int64_t()> clock) { state().clock = std::move(clock); }

bool minute_refresh_started() { return state().minute_timer != nullptr; }

void apply_status_line(AccountCardView& card) {
    // Works on a copy, so one card gets one consistent state even if a setter leads to a change of
    // the snapshot.
    const SyncStatusSnapshot s = state().snapshot;
    card.set_account_entry_shown(!account_entry_hidden());
    card.set_signed_in(!s.email.empty());
    card.set_avatar_letter(sync_host::avatar_letter(s.email));
    card.set_email(s.email);
    card.set_status_text(s.text);
    card.set_status_state(static_cast<int>(s.state));
    // The name may be another client's (a restore that took over its device).
    card.set_device_name(s.email.empty() ? std::string() : text::one_line_shown(s.device_name));
}

void refresh_status_line() {
    auto target = state().target.lock();
    if (!target) return;
    if (AccountCardView* card = target->open_account_card()) apply_status_line(*card);
}

void publish_status_line() {
    const SyncStatusSnapshot& s = state().snapshot;
    // With sync off the tray gets no text at all, while the card and the account window still get
    // the snapshot's text.
    set_tray_status_text(s.sync_enabled && !s.text.empty() ? std::optional<std::string>(s.text) : std::nullopt);
    refresh_status_line();
    if (state().account_window) state().account_window(SyncStatusSnapshot(state().snapshot));
}

void load_sync_status(const runtime::RuntimeService& service) {
    // The order is fixed by the code below, which reads the values by index: 0 is the email, 4 the
    // device name.
    static constexpr std::array<const char*, 5> keys{"account_email", "sync_enabled", "last_sync_ms", "last_error",
                                                     "device_name"};
    struct Pending {
        std::array<runtime::Reply<std::optional<std::string>>, 5> replies;
        std::array<bool, 5> done{};
        std::array<std::optional<std::string>, 5> values;
    };
    auto pending = std::make_shared<Pending>();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        auto queued = runtime::read_sync_value(service, keys[i]);
        // A full queue leaves the status line empty.
        if (!queued) return;
        pending->replies[i] = std::move(*queued);
    }
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(50);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, pending] {
        // refresh_status_line_from_kv
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (pending->done[i]) continue;
            std::optional<Result<std::optional<std::string>>> got;
            const auto polled = pending->replies[i].poll(got);
            if (polled == ReplyPoll::pending) continue;
            pending->done[i] = true;
            // A closed channel, a failed read and an absent value all leave an empty entry, which
            // is then read as not set.
            if (polled == ReplyPoll::ready && got && got->ok()) pending->values[i] = **got;
        }
        for (bool d : pending->done)
            if (!d) return;
        timer->stop();
        timer->deleteLater();

        const auto& email = pending->values[0];
        // Without an email nobody is signed in: the snapshot stays as it was and nothing is
        // published.
        if (!email || email->empty()) return;
        const bool on = pending->values[1] == std::optional<std::string>("1");
        std::optional<std::int64_t> last;
        if (pending->values[2]) last = parse_ms(*pending->values[2]);
        const bool has_last = last.has_value();
        const std::int64_t last_ms = has_last ? *last : 0;
        std::optional<std::string> error = pending->values[3];
        if (error && error->empty()) error.reset();

        const SyncStatusText shown = on ? sync_status_text(has_last, last_ms, error, now_ms())
                                        : SyncStatusText{"同步未开启", SyncStatusState::idle};
        auto& s = state().snapshot;
        s.email = *email;
        s.device_name = pending->values[4].value_or("");
        s.sync_enabled = on;
        s.text = shown.text;
        s.state = shown.state;
        s.minute_refresh = on && !error && has_last;
        s.last_sync_ms = last_ms;
        // Taken before publishing, because the account window's hook runs in between and may
        // change the snapshot.
        const bool minute = s.minute_refresh;
        publish_status_line();
        if (minute) start_minute_refresh();
    });
    timer->start();
}

void refresh_status_line_from_runner(const sync_host::SyncRunEvent& event) {
    SyncStatusText shown;
    // Running is tested first, then locked, and the message last, so a locked event shows as
    // paused even when it carries a message.
    if (event.running)
        shown = {"正在同步…", SyncStatusState::syncing};
    else if (event.locked)
        shown = {"同步暂停（未解锁）", SyncStatusState::paused};
    else if (!event.message)
        shown = sync_status_text(true, event.atMs, std::nullopt, now_ms());
    else
        shown = {failed_text(*event.message), SyncStatusState::failed};

    auto& s = state().snapshot;
    // With sync off, a late event leaves the text alone; the unchanged snapshot is still
    // published.
    if (s.sync_enabled) {
        s.text = shown.text;
        s.state = shown.state;
        if (!event.running) {
            s.minute_refresh = event.ok;
            s.last_sync_ms = event.atMs;
        }
    }
    publish_status_line();
    if (!event.running && event.ok) start_minute_refresh();
}

void refresh_status_line_every_minute() {
    auto& s = state().snapshot;
    // The timer keeps firing, so this test keeps it from replacing a running, paused or failed
    // text with a synced one.
    if (!s.sync_enabled || !s.minute_refresh || s.state != SyncStatusState::synced) return;
    const SyncStatusText shown = sync_status_text(true, s.last_sync_ms, std::nullopt, now_ms());
    // Skips publishing while the wording stays the same, which spares the tray and the windows a
    // needless update.
    if (shown.text == s.text) return;
    s.text = shown.text;
    s.state = shown.state;
    publish_status_line();
}

}  // namespace murvale::app
