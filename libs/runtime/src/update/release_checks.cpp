/*
 * Checks a release before it is used: it validates a manifest, compares the files it names with
 * their declared size and SHA-256, and judges a signature report against a configured publisher
 * thumbprint. The ReleaseIntake from the manifest reader feeds verify_update_bundle, which runs
 * check_bundle_file on the notes and then on the artifacts, stopping at the first error. The
 * signature path is separate: verify_authenticode yields a report, and evaluate_publisher_trust
 * turns it, together with the manifest, into one status. The JSON functions at the end render
 * these results. Nothing is kept between calls.
 */
#include "murvale/runtime/release_checks.h"

#include "murvale/core/text.h"
#include "murvale/platform/fs.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdint>

namespace murvale::runtime {

namespace fs = std::filesystem;

namespace {

// Changes only the bytes A to Z, so the result does not depend on the locale and the bytes of
// multi-byte UTF-8 characters pass through untouched.
std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Texts of different length are unequal, and letters outside ASCII still differ by case.
bool equal_ignoring_case(std::string_view a, std::string_view b) { return lower_ascii(a) == lower_ascii(b); }

std::string upper_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// An absent value becomes null rather than a missing key; an empty string stays an empty string.
json::Json optional_text(const std::optional<std::string>& v) { return v ? json::Json(*v) : json::Json(nullptr); }

}  // namespace

// Type and size are checked on the metadata first, so that a folder or an oversized file gets its
// own message. The size cap is handed to the read as well, because the file can change between the
// two steps.
Result<ReleaseIntake> read_release_manifest_file(const fs::path& path, std::string_view current_version,
                                                 ReleaseChannel expected_channel, std::string_view expected_arch) {
    const std::string shown = path.string();
    // The struct keyword is needed: the function stat hides the type of the same name.
    struct stat st {};
    // Links are followed: a link to a regular file is read.
    if (::stat(path.c_str(), &st) != 0)
        return make_error("无法读取 release manifest 元数据 " + shown + "：" + platform::last_error_text());
    if (!S_ISREG(st.st_mode)) return make_error("release manifest 不是普通文件：" + shown);
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size < 1 || size > kMaxReleaseManifestBytes)
        return make_error("release manifest 大小必须在 1..=" + std::to_string(kMaxReleaseManifestBytes) +
                          " bytes：" + std::to_string(size));
    auto bytes = platform::read_file(path, kMaxReleaseManifestBytes);
    if (!bytes) return make_error("无法读取 release manifest " + shown + "：" + bytes.message());
    // The data schema is fixed here to kCurrentDataSchema; version, channel and architecture come
    // from the caller.
    return validate_release_manifest(*bytes, current_version, kCurrentDataSchema, expected_channel, expected_arch);
}

// A manifest given as a bare file name yields an empty path, and joining "a.zip" to that gives
// "a.zip", relative to the working directory.
fs::path bundle_directory(const fs::path& manifest_path) { return manifest_path.parent_path(); }

// Any difference is returned as an error, so an ArtifactCheck that comes back has matches set to
// true.
Result<ArtifactCheck> check_bundle_file(const fs::path& path, std::uint64_t expected_bytes,
                                        std::string_view expected_sha256) {
    const std::string shown = path.string();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return make_error("无法读取更新文件 " + shown + "：" + platform::last_error_text());
    if (!S_ISREG(st.st_mode)) return make_error("更新文件不是普通文件：" + shown);
    // The size is compared before anything is read, and the digest reads one byte past the
    // declared size at most: a file of another size is never hashed whole, however large.
    const auto size_mismatch = [&](std::uint64_t bytes) {
        // Names sizes only: in the first use no digest exists yet, and in the second it may cover
        // just the start of a longer file.
        return make_error("更新文件完整性不匹配：" + shown + " (bytes " + std::to_string(bytes) +
                          " != " + std::to_string(expected_bytes) + ")");
    };
    if (static_cast<std::uint64_t>(st.st_size) != expected_bytes)
        return size_mismatch(static_cast<std::uint64_t>(st.st_size));
    // With 1000 bytes declared the limit is 1001, so a file that has grown to 5000 shows up as
    // 1001 bytes. A limit of 1000 would hide the growth behind a digest of the first 1000. At
    // UINT64_MAX the addition would wrap to 0, hence the exception.
    const std::uint64_t limit = expected_bytes == UINT64_MAX ? expected_bytes : expected_bytes + 1;
    auto digest = platform::sha256_file_prefix_hex(path, limit);
    if (!digest) return digest.error();
    // The file changed size since its metadata was read.
    if (digest->bytes != expected_bytes) return size_mismatch(digest->bytes);
    ArtifactCheck check;
    check.path = shown;
    check.bytes = digest->bytes;
    check.sha256 = std::move(digest->sha256);
    check.expected_bytes = expected_bytes;
    // A manifest may write its digest in upper case. Only this side is lowered, so the comparison
    // relies on the platform helper returning lower-case hex.
    check.expected_sha256 = lower_ascii(expected_sha256);
    // The sizes are already known to be equal at this point, so the digest decides.
    if (check.bytes != check.expected_bytes || check.sha256 != check.expected_sha256) {
        return make_error("更新文件完整性不匹配：" + shown + " (bytes " + std::to_string(check.bytes) +
                          " != " + std::to_string(check.expected_bytes) + " 或 sha256 " + check.sha256 +
                          " != " + check.expected_sha256 + ")");
    }
    check.matches = true;
    return check;
}

// The first file that fails ends the run and its error is returned without a partial report.
// Artifacts are reported in manifest order.
Result<BundleReport> verify_update_bundle(const ReleaseIntake& intake, const fs::path& directory) {
    BundleReport report;
    const ReleaseManifest& m = intake.manifest;
    auto notes = check_bundle_file(directory / m.release_notes.name, m.release_notes.bytes, m.release_notes.sha256);
    if (!notes) return notes.error();
    report.release_notes = std::move(*notes);
    for (const ReleaseArtifact& a : m.artifacts) {
        auto check = check_bundle_file(directory / a.name, a.bytes, a.sha256);
        if (!check) return check.error();
        report.artifacts.push_back(std::move(*check));
    }
    return report;
}

// A report that comes back can still describe an invalid signature; evaluate_publisher_trust turns
// that into signature_invalid.
Result<AuthenticodeReport> verify_authenticode(platform::CodeSignatureVerifier& verifier, const fs::path& path) {
    return verifier.verify_file(path);
}

std::string_view publisher_status_name(PublisherStatus status) {
    switch (status) {
        case PublisherStatus::trusted: return "trusted";
        case PublisherStatus::artifact_not_declared_signed: return "artifact_not_declared_signed";
        case PublisherStatus::signature_invalid: return "signature_invalid";
        case PublisherStatus::publisher_not_configured: return "publisher_not_configured";
        case PublisherStatus::publisher_declaration_mismatch: return "publisher_declaration_mismatch";
        case PublisherStatus::unsupported_publisher_policy: return "unsupported_publisher_policy";
        case PublisherStatus::publisher_mismatch: return "publisher_mismatch";
        case PublisherStatus::timestamp_missing: return "timestamp_missing";
    }
    // Reached only by a value outside the enumerators, which must not read as trusted.
    return "publisher_not_configured";
}

// The descriptive fields are filled in before the decision, so a refusal carries the same details
// as an acceptance.
PublisherVerdict evaluate_publisher_trust(const ReleaseArtifact& installer, const ReleaseManifest& manifest,
                                          const AuthenticodeReport& report,
                                          const std::optional<std::string>& expected_publisher_thumbprint) {
    PublisherVerdict v;
    v.declared_publisher = manifest.trust.expected_publisher;
    v.actual_thumbprint = report.signer_thumbprint;
    v.signer_subject = report.signer_subject;
    v.timestamp_present = report.timestamp_present;
    std::optional<std::string> expected;
    if (expected_publisher_thumbprint) {
        std::string t(text::trim_view(*expected_publisher_thumbprint));
        // A configured value that fails the 40-digit hex check counts as not configured and is
        // never compared with anything.
        if (is_hex_digits(t, 40)) expected = std::move(t);
    }
    v.expected_publisher = expected ? "thumbprint:" + upper_ascii(*expected) : std::string("not-configured");

    // The first condition that fails names the status, so the order matters: an invalid signature
    // with no configured publisher is reported as signature_invalid. Only passing every test
    // reaches trusted.
    const auto decide = [&]() {
        if (installer.authenticode != "authenticode-signed") return PublisherStatus::artifact_not_declared_signed;
        if (!report.valid) return PublisherStatus::signature_invalid;
        if (!expected) return PublisherStatus::publisher_not_configured;
        const std::string policy(text::trim_view(manifest.trust.expected_publisher));
        const std::size_t colon = policy.find(':');
        // The part before the first colon must be exactly "thumbprint", in lower case; a policy
        // without a colon is unsupported as well.
        if (colon == std::string::npos || policy.substr(0, colon) != "thumbprint")
            return PublisherStatus::unsupported_publisher_policy;
        const std::string declared = policy.substr(colon + 1);
        // The manifest has to agree with the local configuration and cannot replace it. Only the
        // outer spaces were trimmed, so "thumbprint: " followed by 40 digits leaves 41 characters
        // and is a mismatch.
        if (declared.size() != 40 || !equal_ignoring_case(declared, *expected))
            return PublisherStatus::publisher_declaration_mismatch;
        if (!report.signer_thumbprint || report.signer_thumbprint->size() != 40 ||
            !equal_ignoring_case(*report.signer_thumbprint, *expected))
            return PublisherStatus::publisher_mismatch;
        // Tested last, so timestamp_missing means that everything else matched.
        if (!report.timestamp_present) return PublisherStatus::timestamp_missing;
        return PublisherStatus::trusted;
    };
    v.status = decide();
    return v;
}

// Turning the path into JSON text can fail, which is why this returns a Result while
// authenticode_json and verdict_json do not.
Result<json::Json> artifact_check_json(const ArtifactCheck& check) {
    auto path = json::path_text(fs::path(check.path));
    if (!path) return path.error();
    return json::Json{{"bytes", check.bytes},
                      {"expected_bytes", check.expected_bytes},
                      {"expected_sha256", check.expected_sha256},
                      {"matches", check.matches},
                      {"path", *path},
                      {"sha256", check.sha256}};
}

Result<json::Json> bundle_json(const BundleReport& report) {
    // Created as an array explicitly, so that a report without artifacts shows an empty list
    // rather than null.
    json::Json artifacts = json::Json::array();
    for (const ArtifactCheck& a : report.artifacts) {
        auto item = artifact_check_json(a);
        if (!item) return item.error();
        artifacts.push_back(std::move(*item));
    }
    auto notes = artifact_check_json(report.release_notes);
    if (!notes) return notes.error();
    return json::Json{{"artifacts", std::move(artifacts)}, {"release_notes", std::move(*notes)}};
}

json::Json authenticode_json(const AuthenticodeReport& r) {
    return {{"signer_subject", optional_text(r.signer_subject)},
            {"signer_thumbprint", optional_text(r.signer_thumbprint)},
            {"status_code", r.status_code},
            {"timestamp_present", r.timestamp_present},
            {"valid", r.valid}};
}

// The expected thumbprint appears in upper case with its prefix, the actual one exactly as
// reported, so two equal thumbprints can look different here.
json::Json verdict_json(const PublisherVerdict& v) {
    return {{"actual_thumbprint", optional_text(v.actual_thumbprint)},
            {"declared_publisher", v.declared_publisher},
            {"expected_publisher", v.expected_publisher},
            {"signer_subject", optional_text(v.signer_subject)},
            {"status", publisher_status_name(v.status)},
            {"timestamp_present", v.timestamp_present}};
}

}  // namespace murvale::runtime
