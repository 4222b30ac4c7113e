#pragma once
// Reading a release manifest file and checking the release's files beside it: sizes and
// SHA-256 digests, the installer's signature and the publisher verdict. Only reads files.

#include "murvale/core/json.h"
#include "murvale/core/release_manifest.h"
#include "murvale/core/result.h"
#include "murvale/platform/code_signature.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace murvale::runtime {

Result<ReleaseIntake> read_release_manifest_file(const std::filesystem::path& path, std::string_view current_version,
                                                 ReleaseChannel expected_channel, std::string_view expected_arch);

struct ArtifactCheck {
    std::string path;
    std::uint64_t bytes = 0;
    std::string sha256;
    std::uint64_t expected_bytes = 0;
    std::string expected_sha256;
    bool matches = true;
};

struct BundleReport {
    ArtifactCheck release_notes;
    std::vector<ArtifactCheck> artifacts;
};

// The folder the release files are opened in: the manifest path as typed without its last
// component (empty for a bare name).
std::filesystem::path bundle_directory(const std::filesystem::path& manifest_path);

Result<ArtifactCheck> check_bundle_file(const std::filesystem::path& path, std::uint64_t expected_bytes,
                                        std::string_view expected_sha256);
Result<BundleReport> verify_update_bundle(const ReleaseIntake& intake, const std::filesystem::path& directory);

using AuthenticodeReport = platform::CodeSignatureReport;
Result<AuthenticodeReport> verify_authenticode(platform::CodeSignatureVerifier& verifier,
                                               const std::filesystem::path& path);

enum class PublisherStatus {
    trusted,
    artifact_not_declared_signed,
    signature_invalid,
    publisher_not_configured,
    publisher_declaration_mismatch,
    unsupported_publisher_policy,
    publisher_mismatch,
    timestamp_missing,
};
std::string_view publisher_status_name(PublisherStatus status);

struct PublisherVerdict {
    PublisherStatus status = PublisherStatus::publisher_not_configured;
    std::string expected_publisher;
    std::string declared_publisher;
    std::optional<std::string> actual_thumbprint;
    std::optional<std::string> signer_subject;
    bool timestamp_present = false;
};

PublisherVerdict evaluate_publisher_trust(const ReleaseArtifact& installer, const ReleaseManifest& manifest,
                                          const AuthenticodeReport& report,
                                          const std::optional<std::string>& expected_publisher_thumbprint);

// The report's objects.
Result<json::Json> artifact_check_json(const ArtifactCheck& check);
Result<json::Json> bundle_json(const BundleReport& report);
json::Json authenticode_json(const AuthenticodeReport& report);
json::Json verdict_json(const PublisherVerdict& verdict);

}  // namespace murvale::runtime
