#pragma once
// Release manifests: the JSON file beside a release's files that declares their names, sizes,
// digests and signing state. Validation refuses every manifest that breaks a rule, with one
// sentence for the first broken rule, and says how an accepted release relates to the running
// program. Pure: no input or output.

#include "murvale/core/json.h"
#include "murvale/core/result.h"
#include "murvale/core/version.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murvale {

// The current schema version of the command library; a release must not need an older one.
inline constexpr std::uint32_t kCurrentDataSchema = 5;
inline constexpr std::uint64_t kMaxReleaseManifestBytes = 1048576;

struct ReleaseTrust {
    std::string metadata_signature;
    std::string artifact_signature;
    std::string expected_publisher;
    bool network_auto_update = false;
    std::string note;
};

struct ReleaseNotes {
    std::string name;
    std::uint64_t bytes = 0;
    std::string sha256;
};

struct ReleaseArtifact {
    std::string kind;  // "portable" or "installer"
    std::string name;
    std::uint64_t bytes = 0;
    std::string sha256;
    std::string authenticode;  // "authenticode-signed" or "unsigned"
    std::optional<std::string> contained_exe;
};

struct ReleaseManifest {
    std::uint32_t schema = 0;
    std::string product;
    std::string version;
    std::string channel;
    std::uint32_t release_sequence = 0;
    std::string arch;
    std::string git_commit;
    bool git_dirty = false;
    std::string generated_utc;
    std::uint32_t data_schema = 0;
    ReleaseTrust trust;
    ReleaseNotes release_notes;
    std::vector<ReleaseArtifact> artifacts;
};

enum class ReleaseDisposition {
    upgrade_available,
    same_version,
    downgrade_blocked,
    channel_mismatch,
    data_schema_downgrade_blocked,
};
std::string_view disposition_name(ReleaseDisposition disposition);

struct ReleaseIntake {
    ReleaseManifest manifest;
    ReleaseVersion current;
    ReleaseVersion candidate;
    bool metadata_signed = false;
    bool artifacts_all_claim_signed = false;
    bool expected_publisher_configured = false;
    bool network_auto_update = false;
    ReleaseDisposition disposition = ReleaseDisposition::same_version;
};

bool is_expected_publisher_configured(std::string_view policy);
// "{label} 文件名无效：{name}" unless the name is a plain file name.
Status validate_file_name(std::string_view name, std::string_view label);
bool is_hex_digits(std::string_view text, std::size_t count);

Result<ReleaseIntake> validate_release_manifest(std::string_view bytes, std::string_view current_version,
                                                std::uint32_t current_data_schema, ReleaseChannel expected_channel,
                                                std::string_view expected_arch);

// The manifest as the report shows it: every key, strings as read.
json::Json manifest_json(const ReleaseManifest& manifest);
json::Json version_json(const ReleaseVersion& version);
json::Json intake_json(const ReleaseIntake& intake);

}  // namespace murvale
