#pragma once
// JSON forms of the recovery records: the journal `recovery-operation.json` and the entries of
// an incident folder's `manifest.json`. What they mean belongs to the recovery code.

#include "murvale/core/json.h"
#include "murvale/core/result.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace murvale {

struct Journal {
    std::string stage;
    std::filesystem::path incident_dir;
    std::filesystem::path staging;
    std::filesystem::path displaced;
    std::uint64_t expected_count = 0;
    std::string expected_sha256;

    bool operator==(const Journal&) const = default;
};

// Pretty-printed, keys in field order, no final line feed. A path that is not valid UTF-8
// fails with "path contains invalid UTF-8 characters".
Result<std::string> write_journal(const Journal& journal);
// The same object before printing, for records that add keys after the six.
Result<json::OrderedJson> journal_value(const Journal& journal);

// All six keys required, keys given twice refused, other keys skipped.
Result<Journal> read_journal(std::string_view bytes);

// Manifest entry naming a file by path: {"count", "path", "sha256", "size_bytes"}.
Result<json::Json> incident_path_entry_value(const std::filesystem::path& path, std::uint64_t count,
                                             std::uint64_t size_bytes, std::string_view sha256);

// Manifest entry naming a file by its plain name: {"name", "sha256", "size_bytes"}.
json::Json incident_name_entry_value(std::string_view name, std::uint64_t size_bytes, std::string_view sha256);

}  // namespace murvale
