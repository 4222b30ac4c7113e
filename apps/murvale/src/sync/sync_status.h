#pragma once
// The sync status line: one snapshot on the UI thread, filled from sync_kv at start-up and from
// the engine's events, shown in the tray menu, the command manager's account card and the
// account window.

#include "murvale/runtime/service.h"
#include "murvale/sync_host/sync_engine.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace murvale::app {

enum class SyncStatusState : int { idle = 0, syncing = 1, synced = 2, paused = 3, failed = 4 };

struct SyncStatusSnapshot {
    bool minute_refresh = false;
    std::int64_t last_sync_ms = 0;
    std::string email;
    std::string text;
    bool sync_enabled = false;
    SyncStatusState state = SyncStatusState::idle;
    // This computer's device name (sync_kv device_name); empty without a device.
    std::string device_name;
    bool operator==(const SyncStatusSnapshot&) const = default;
};

struct SyncStatusText {
    std::string text;
    SyncStatusState state = SyncStatusState::idle;
    bool operator==(const SyncStatusText&) const = default;
};
SyncStatusText sync_status_text(bool has_last_sync, std::int64_t last_sync_ms, const std::optional<std::string>& error,
                                std::int64_t now_ms);

// The command manager window's account card, as its controller shows it.
class AccountCardView {
public:
    virtual ~AccountCardView() = default;
    virtual void set_account_entry_shown(bool shown) = 0;
    virtual void set_signed_in(bool signed_in) = 0;
    virtual void set_avatar_letter(const std::string& letter) = 0;
    virtual void set_email(const std::string& email) = 0;
    virtual void set_status_text(const std::string& text) = 0;
    virtual void set_status_state(int state) = 0;
    virtual void set_device_name(const std::string& name) = 0;
};

// What the command manager controller implements: its window's card while the window is open.
class StatusLineTarget {
public:
    virtual ~StatusLineTarget() = default;
    virtual AccountCardView* open_account_card() = 0;
};

// UI thread only.
SyncStatusSnapshot& sync_status_snapshot();
// The manager controller registers itself (held weakly); refresh_status_line reaches it.
void set_status_line_target(std::weak_ptr<StatusLineTarget> target);
// The account window's refresh_account_window_status; a no-op until that window exists.
void set_account_window_status_hook(std::function<void(const SyncStatusSnapshot&)> hook);

// Start-up: queues the five reads and polls them from a 50 ms UI timer.
void load_sync_status(const runtime::RuntimeService& service);
// The engine's subscriber.
void refresh_status_line_from_runner(const sync_host::SyncRunEvent& event);
// The minute timer's handler.
void refresh_status_line_every_minute();
void refresh_status_line();
void apply_status_line(AccountCardView& card);
// Tray line, manager card, account window, in this order.
void publish_status_line();

// For tests: the clock the status line reads (default now_unix_ms), and whether the minute timer exists.
void set_status_line_clock_for_tests(std::function<std::int64_t()> clock);
bool minute_refresh_started();

}  // namespace murvale::app
