#pragma once
// The small texts, checks and orderings of the account and sync window, and the user text of a
// sync error code. Pure functions: plain values in, texts and flags out (now_unix_ms reads the clock).

#include "murvale/runtime/import_review.h"
#include "murvale/sync/record_body.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace murvale::sync_host {

// ---- Error texts ----

std::string user_message_for_error_code(std::string_view code, std::string_view message);
struct SyncError;
// `registered_as_new_device` false: this computer took over the source device's identity.
std::string describe_enable_sync_error(bool registered_as_new_device, const SyncError& error,
                                       std::string_view device_name);
std::string describe_login_error(const SyncError& error, bool used_password);

// ---- Unlock throttle ----

struct UnlockThrottle {
    std::uint32_t failures = 0;
    std::optional<std::chrono::steady_clock::time_point> deadline;
};
void record_failed_unlock_attempt(UnlockThrottle& throttle, std::chrono::steady_clock::time_point now);
std::optional<std::uint64_t> unlock_cooldown_seconds(const UnlockThrottle& throttle,
                                                     std::chrono::steady_clock::time_point now);

// ---- Recovery key re-entry ----

std::array<std::size_t, 4> pick_recovery_key_groups(std::size_t group_count, const std::array<std::uint8_t, 4>& random_bytes);
std::string format_group_numbers(const std::array<std::size_t, 4>& positions);
bool check_recovery_key_groups(std::string_view recovery_key, const std::array<std::size_t, 4>& positions,
                               const std::array<std::string, 4>& typed);

// ---- Encryption password and e-mail ----

std::optional<std::string> check_encryption_password_pair(std::string_view password, std::string_view confirmation);
struct PasswordStrength {
    std::string label;
    int level = 0;
    bool operator==(const PasswordStrength&) const = default;
};
PasswordStrength password_strength(std::string_view password);
bool is_valid_email(std::string_view text);

// ---- Time ----

std::int64_t now_unix_ms();
std::optional<std::int64_t> parse_timestamp_ms(std::string_view text);
// The text for an elapsed time in milliseconds ("刚刚", "{} 分钟前", ...); negative counts as 0.
std::string elapsed_text(std::int64_t diff_ms);
std::string relative_time_text(const std::optional<std::string>& timestamp, std::int64_t now_ms);
std::string last_sync_text(const std::optional<std::string>& last_sync_at, std::int64_t now_ms);
std::string date_prefix(std::string_view text);
std::string month_day_label(std::string_view date);

// The account card's letter: the full upper-case form of the e-mail's first character ("ß" gives
// "SS"); empty without an e-mail.
std::string avatar_letter(std::string_view email);

// ---- Devices and restore ----

std::string platform_display_name(std::string_view platform);

struct DeviceRow {
    std::string id;
    std::string name;
    std::string platform;
    std::string createdAt;
    std::optional<std::string> lastSyncAt;
    std::optional<std::string> removedAt;
    std::optional<std::string> spaceId;
    std::uint64_t recordCount = 0;
    bool current = false;
    bool operator==(const DeviceRow&) const = default;
};
void sort_devices_by_time(std::vector<DeviceRow>& rows, bool oldest_first);

struct RestoreSourceRow {
    std::string id;
    std::string spaceId;
    std::string name;
    std::string platform;
    std::optional<std::string> lastSyncAt;
    std::uint64_t recordCount = 0;
    bool current = false;
    bool operator==(const RestoreSourceRow&) const = default;
};
std::vector<RestoreSourceRow> device_rows_current_first(const std::vector<DeviceRow>& rows);

struct Prompt {
    std::string title;
    std::string body;
    bool operator==(const Prompt&) const = default;
};
Prompt device_removal_prompt(std::string_view device_name, bool is_current);

// The live state (no day), or one day's snapshot.
struct DeviceVersion {
    std::optional<std::string> day;
    std::optional<std::uint64_t> record_count;
};
std::string device_version_label(std::string_view device_name, const DeviceVersion& version);
std::string existing_commands_text(std::uint64_t local_count);

std::vector<import::ReviewCandidate> restore_review_candidates(const std::vector<sync::RestoreCandidate>& candidates,
                                                                std::string_view source_name,
                                                                std::string_view source_platform);

struct RestorePreview {
    std::string source_space_id;
    std::map<std::string, std::string> alias_records;
    std::vector<std::pair<std::string, std::int64_t>> base_revisions;
    bool operator==(const RestorePreview&) const = default;
};
std::optional<RestorePreview> snapshot_restore_preview(std::string_view source_space_id,
                                                       const std::vector<sync::SnapshotRecord>& pulled_records,
                                                       const std::vector<sync::RestoreCandidate>& candidates, bool wanted);

}  // namespace murvale::sync_host
