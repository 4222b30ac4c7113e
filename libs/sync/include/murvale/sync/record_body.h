#pragma once
// The plain content of one synced command: a small JSON document that the sync component seals
// and opens without looking into it. Written and read only by the main program.

#include "murvale/core/command.h"
#include "murvale/core/json.h"
#include "murvale/core/result.h"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace murvale::sync {

inline constexpr std::string_view kRecordFormatError = "这条云端记录格式不正确，已跳过";
inline constexpr std::string_view kRecordNewerVersion = "这条云端记录来自更新版本的 Murvale，请先更新客户端";

struct LaunchCounters {
    std::uint64_t launch_count = 0;
    std::uint64_t last_launch_ms = 0;
    bool operator==(const LaunchCounters&) const = default;
};

struct DecodedRecord {
    std::optional<LaunchCounters> usage;  // only when the body had a `usage` object
    Command command;                      // id 0, revision 0
    std::int64_t updated_at_ms = 0;
    std::map<std::string, json::Json> extra_fields;  // top-level keys of other versions
};

// Stored as numbers 0 to 3 in this order.
enum class TargetPlatform { web_link = 0, plain = 1, windows_only = 2, macos_only = 3 };

struct RestoreCandidate {
    Command command;
    std::string record_id;
    std::map<std::string, json::Json> extra_fields;
    TargetPlatform platform = TargetPlatform::plain;
};

// One cloud record as the restore flow receives it.
struct SnapshotRecord {
    std::string record_id;
    std::int64_t rev = 0;
    bool deleted = false;
    std::optional<std::string> body;
};

struct RestoreList {
    std::vector<RestoreCandidate> candidates;
    std::size_t unreadable = 0;
};

// Writes the body over the one last acknowledged by the cloud, keeping what other versions
// added. Never fails: an unusable base is not used.
std::string record_from_command(const Command& command, std::optional<CommandUsage> usage, std::int64_t changed_at_ms,
                                std::optional<std::string_view> base_body);

Result<DecodedRecord> command_from_record(std::string_view body);

// Any run of records (a vector converts); parts of one list may be read on several threads.
RestoreList commands_from_snapshot_records(std::span<const SnapshotRecord> records);

TargetPlatform classify_target_platform(std::string_view target);
bool has_env_reference(std::string_view text);

}  // namespace murvale::sync
