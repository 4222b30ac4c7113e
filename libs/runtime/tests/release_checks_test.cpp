// The publisher verdict, given a thumbprint (the verify mode never gives one): every status.

#include "murvale/runtime/release_checks.h"

#include "murvale/core/text.h"
#include "murvale/platform/code_signature.h"
#include "murvale/platform/test_support.h"

#include <gtest/gtest.h>

#include <fstream>

#include <unistd.h>

namespace murvale::runtime {
namespace {

// Each case copies a set of inputs that would give `trusted` and alters one of the four, so the
// expected status has a single cause. The verdict's three reported texts are checked next to the
// status for every case, since a refusal must still say what was expected, declared and found.
TEST(PublisherTrustTest, EveryStatusInItsOrder) {
    const std::string thumb(40, 'a');
    const std::string upper(40, 'A');
    ReleaseArtifact installer;
    installer.authenticode = "authenticode-signed";
    ReleaseManifest manifest;
    manifest.trust.expected_publisher = "thumbprint:" + thumb;
    AuthenticodeReport good;
    good.status_code = 0;
    good.valid = true;
    good.signer_thumbprint = thumb;
    good.signer_subject = "CN=Murvale";
    good.timestamp_present = true;

    // `change` receives the four inputs of evaluate_publisher_trust by reference and edits them in
    // place, so a row spells out nothing but its difference from the baseline.
    struct Case {
        const char* name;
        std::function<void(ReleaseArtifact&, ReleaseManifest&, AuthenticodeReport&, std::optional<std::string>&)> change;
        PublisherStatus status;
    };
    // Lambdas that use `thumb` or `upper` capture them by reference, which holds because the table
    // is used up before this test returns.
    const std::vector<Case> cases = {
        {"trusted, expected in upper case with blanks",
         [&](auto&, auto&, auto&, auto& e) { e = "  " + upper + "\n"; }, PublisherStatus::trusted},
        {"declared unsigned", [](auto& i, auto&, auto&, auto&) { i.authenticode = "unsigned"; },
         PublisherStatus::artifact_not_declared_signed},
        {"invalid signature",
         [](auto&, auto&, auto& r, auto&) {
             // An unsigned file is described by both fields together: the flag is cleared and the
             // status code names the reason.
             r.valid = false;
             r.status_code = platform::kTrustNoSignature;
         },
         PublisherStatus::signature_invalid},
        {"no thumbprint given", [](auto&, auto&, auto&, auto& e) { e.reset(); }, PublisherStatus::publisher_not_configured},
        {"thumbprint of 39 digits", [&](auto&, auto&, auto&, auto& e) { e = thumb.substr(1); },
         PublisherStatus::publisher_not_configured},
        {"declaration differs", [&](auto&, auto& m, auto&, auto&) { m.trust.expected_publisher = "thumbprint:" + std::string(39, 'a') + "b"; },
         PublisherStatus::publisher_declaration_mismatch},
        {"subject policy", [](auto&, auto& m, auto&, auto&) { m.trust.expected_publisher = "subject-regex:^CN=Murvale$"; },
         PublisherStatus::unsupported_publisher_policy},
        {"another signer", [](auto&, auto&, auto& r, auto&) { r.signer_thumbprint = std::string(40, 'c'); },
         PublisherStatus::publisher_mismatch},
        {"no signer thumbprint", [](auto&, auto&, auto& r, auto&) { r.signer_thumbprint.reset(); },
         PublisherStatus::publisher_mismatch},
        {"no time stamp", [](auto&, auto&, auto& r, auto&) { r.timestamp_present = false; },
         PublisherStatus::timestamp_missing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh copies for each round keep one case's change from leaking into the next.
        ReleaseArtifact i = installer;
        ReleaseManifest m = manifest;
        AuthenticodeReport r = good;
        // The baseline expects upper-case digits while the report and the manifest carry
        // lower-case ones, so reaching `trusted` or `timestamp_missing` also proves that letter
        // case is ignored.
        std::optional<std::string> expected = upper;
        c.change(i, m, r, expected);
        const PublisherVerdict v = evaluate_publisher_trust(i, m, r, expected);
        EXPECT_EQ(v.status, c.status) << publisher_status_name(v.status);
        // The test works out by itself whether the given thumbprint can be used: present, and 40
        // hex digits after trimming. The padded value trims back to 40 digits and is usable;
        // `thumb.substr(1)` leaves 39 and is not.
        const bool usable = expected && is_hex_digits(std::string(text::trim_view(*expected)), 40);
        // A usable thumbprint is reported trimmed and in upper case, whatever form it was given
        // in.
        EXPECT_EQ(v.expected_publisher, usable ? "thumbprint:" + upper : "not-configured");
        // The declaration is echoed exactly as the manifest has it, even when its policy is
        // unsupported.
        EXPECT_EQ(v.declared_publisher, m.trust.expected_publisher);
        EXPECT_EQ(v.actual_thumbprint, r.signer_thumbprint);
    }
}

TEST(BundleFileTest, TheSizeIsComparedBeforeTheFileIsRead) {
    platform::testing::TempDir dir;
    const std::filesystem::path path = dir.path() / "Setup.exe";
    // The temporary stream is destroyed at the end of this statement, so the 15 bytes are flushed
    // before the digest below reads them.
    std::ofstream(path, std::ios::binary) << "fifteen bytes!!";
    const std::string digest = *platform::sha256_file_hex(path);
    // The untouched file must pass first; otherwise the refusals below could come from a wrong
    // digest.
    ASSERT_TRUE(check_bundle_file(path, 15, digest).ok());
    // 8 GiB without data, declared as the 15 bytes it held: refused on its size alone.
    ASSERT_EQ(::truncate(path.c_str(), 8LL << 30), 0);
    // The digest passed here still belongs to the short file, but the message names sizes: 8 << 30
    // is 8589934592, found first and declared second.
    auto big = check_bundle_file(path, 15, digest);
    ASSERT_FALSE(big.ok());
    EXPECT_EQ(big.message(), "更新文件完整性不匹配：" + path.string() + " (bytes 8589934592 != 15)");
    // A file whose metadata shows no size but that reads on: one byte past the declared size is
    // the most the digest reads, and the size it found is reported.
    auto grown = check_bundle_file("/proc/self/status", 0, digest);
    // The path is served by Linux's proc file system, so this part needs that platform.
    ASSERT_FALSE(grown.ok());
    EXPECT_EQ(grown.message(), "更新文件完整性不匹配：/proc/self/status (bytes 1 != 0)");
}

}  // namespace
}  // namespace murvale::runtime
