/*
 * Runs the two release checks and prints a JSON report of what they found. Both modes start alike:
 * pick the mode, settle the expected channel, read the manifest. The manifest check reports at
 * that point, while the bundle check goes on to the bundle's files, the installer's signature and
 * the publisher verdict. An error on the way returns early as the message, without a report. The
 * unmet trust demand differs: it writes a failed report first and then returns its error.
 */
#include "startup/release_modes.h"

#include "murvale/core/release_manifest.h"
#include "murvale/core/version.h"
#include "murvale/platform/fs.h"
#include "murvale/platform/known_folders.h"
#include "murvale/runtime/release_checks.h"
#include "startup/startup_steps.h"

#include <unistd.h>

#include <filesystem>

namespace murvale::app {

namespace fs = std::filesystem;

namespace {

// Fixed at build time and handed to the manifest reader; the machine the check runs on is not
// asked.
constexpr std::string_view kExpectedArch = "x64";

// The report file is replaced whole: a temporary beside it, then a rename over it.
Status write_report_file(const fs::path& target, const std::string& text) {
    // A bare file name such as report.json has no parent path, so there is no folder to create.
    if (target.has_parent_path()) MURVALE_TRY(platform::create_directory_tree(target.parent_path()));
    fs::path temp = target;
    // With process id 4711, report.json is first written as report.json.tmp-4711, so two processes
    // writing the same report do not share a temporary.
    temp += ".tmp-" + std::to_string(::getpid());
    std::error_code ignored;
    // A leftover can exist when a process id comes round again. Usually there is none, so the
    // outcome is not looked at.
    fs::remove(temp, ignored);
    return platform::replace_file_atomically(temp, target, text);
}

}  // namespace

Status write_update_report(const json::Json& report, const cli::Args& args, std::FILE* out) {
    auto text = json::write(report);
    // The text is complete before the file is touched, so a report that cannot be serialized
    // leaves an earlier report file as it was.
    if (!text) return text.error();
    if (auto path = cli::find_cli_option_value(args, "--update-report")) MURVALE_TRY(write_report_file(*path, *text));
    std::fwrite(text->data(), 1, text->size(), out);
    std::fputc('\n', out);
    // Flushed here so that the report is out before the caller prints a failure to another stream.
    std::fflush(out);
    return ok_status();
}

std::optional<Status> run_release_verification_modes(const cli::Args& args, platform::CodeSignatureVerifier* verifier,
                                                     std::FILE* out) {
    const auto check = cli::find_cli_option_value(args, "--check-update-manifest");
    const auto bundle = cli::find_cli_option_value(args, "--verify-update-bundle");
    // Refused before either manifest is read; the two modes are never run one after the other.
    if (check && bundle) return Status(make_error(std::string(kBothReleaseChecks)));
    if (!check && !bundle) return std::nullopt;
    const bool verify_mode = bundle.has_value();
    const fs::path manifest_path(verify_mode ? *bundle : *check);

    auto current = parse_version(kProgramVersion);
    if (!current) return Status(current.error());
    // The running version's own channel is the default and --update-channel overrides it. An
    // unknown name ends the mode and does not fall back to the default.
    ReleaseChannel expected = current->channel;
    if (auto named = cli::find_cli_option_value(args, "--update-channel")) {
        auto channel = parse_release_channel(*named);
        if (!channel) return Status(channel.error());
        expected = *channel;
    }
    auto intake = runtime::read_release_manifest_file(manifest_path, kProgramVersion, expected, kExpectedArch);
    if (!intake) return Status(intake.error());

    json::Json report = json::Json::object();
    // Set early because this point is reached only with a readable manifest; the trust demand at
    // the end may still turn it to false.
    report["passed"] = true;
    report["mode"] = verify_mode ? "verify_update_bundle" : "check_update_manifest";
    report["read_only"] = true;
    report["network_access"] = false;
    report["current_version"] = kProgramVersion;
    report["expected_channel"] = channel_name(expected);
    report["intake"] = intake_json(*intake);

    const bool require_trust = cli::has_cli_flag(args, "--require-update-trust");
    if (!verify_mode) {
        // Asked for after the manifest was read, so a broken manifest is reported first.
        if (require_trust) return Status(make_error(std::string(kTrustNeedsBundle)));
        return write_update_report(report, args, out);
    }

    const fs::path directory = runtime::bundle_directory(manifest_path);
    auto checked = runtime::verify_update_bundle(*intake, directory);
    if (!checked) return Status(checked.error());
    // Points into the intake's artifact list, so the intake must stay alive and unchanged until
    // the verdict is made. The first artifact of kind "installer" is taken and later ones are not
    // looked at.
    const ReleaseArtifact* installer = nullptr;
    for (const ReleaseArtifact& a : intake->manifest.artifacts) {
        if (a.kind == "installer") {
            installer = &a;
            break;
        }
    }
    if (!installer) return Status(make_error(std::string(kNoInstallerArtifact)));
    // Keeps the system's verifier alive to the end of the function, since `verifier` is then a
    // bare pointer to it.
    std::unique_ptr<platform::CodeSignatureVerifier> own;
    if (!verifier) {
        own = platform::system_code_signature_verifier();
        verifier = own.get();
    }
    auto signature = runtime::verify_authenticode(*verifier, directory / installer->name);
    if (!signature) return Status(signature.error());
    // This mode names no trusted thumbprint, so no installer is trusted for execution here.
    const runtime::PublisherVerdict verdict =
        runtime::evaluate_publisher_trust(*installer, intake->manifest, *signature, std::nullopt);
    auto bundle_value = runtime::bundle_json(*checked);
    if (!bundle_value) return Status(bundle_value.error());
    report["bundle"] = std::move(*bundle_value);
    report["installer_authenticode"] = runtime::authenticode_json(*signature);
    report["execution_trust"] = runtime::verdict_json(verdict);
    const bool trusted = verdict.status == runtime::PublisherStatus::trusted;
    report["execution_trusted"] = trusted;
    // Without --require-update-trust an untrusted installer still gives passed = true beside
    // execution_trusted = false. With it the report is written before the error returns, so a
    // reader of the report finds the reason there. If that write fails, its error is returned
    // instead.
    if (require_trust && !trusted) {
        report["passed"] = false;
        report["error"] = kTrustNotReached;
        MURVALE_TRY(write_update_report(report, args, out));
        return Status(make_error(std::string(kTrustNotReached)));
    }
    return write_update_report(report, args, out);
}

}  // namespace murvale::app
