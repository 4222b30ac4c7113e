#pragma once
// The cloud's daily snapshots: the history page's rows and the version list of one restore source.

#include "murvale/core/result.h"
#include "murvale/sync/value.h"
#include "murvale/sync_host/account_texts.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace murvale::app::account {

using SourceDeviceRow = sync_host::RestoreSourceRow;

struct SnapshotInfo {
    std::string id;
    std::string day;
    std::uint64_t record_count = 0;
    bool operator==(const SnapshotInfo&) const = default;
};

// `snapshots` newest day first (days compared byte by byte; one day's snapshots in reply order).
Result<std::vector<SnapshotInfo>> read_snapshot_list(const sync::Value& result);

struct HistoryEntry {
    SourceDeviceRow source;
    SnapshotInfo snapshot;
    bool operator==(const HistoryEntry&) const = default;
};

struct HistoryRowText {
    std::string device;
    std::string day;
    std::int32_t count = 0;
    bool operator==(const HistoryRowText&) const = default;
};
std::vector<HistoryRowText> history_row_texts(const std::vector<HistoryEntry>& entries);

struct SnapshotRef {
    std::string id;
    std::string day;
    bool operator==(const SnapshotRef&) const = default;
};
// One version of a source: its live state (no snapshot) or one day.
struct VersionEntry {
    std::optional<std::uint64_t> record_count;
    std::optional<SnapshotRef> snapshot;
    bool operator==(const VersionEntry&) const = default;
};
// The live state first, then one entry per snapshot in the given order.
std::vector<VersionEntry> source_versions(const SourceDeviceRow& source, const std::vector<SnapshotInfo>& snapshots);

struct VersionRowText {
    std::string label;
    std::int32_t count = -1;  // -1: no count
    bool operator==(const VersionRowText&) const = default;
};
std::vector<VersionRowText> version_row_texts(const std::vector<VersionEntry>& versions);

// "从「{}」{}恢复 {} 条命令。" and its forms.
std::string version_summary(const std::string& device_name, const VersionEntry& version);

}  // namespace murvale::app::account
