#pragma once
// --check-update-manifest and --verify-update-bundle: the read-only release checks that run
// before anything else of start-up and end the process. The report goes to standard output
// (and to --update-report's file); failures are the caller's to print.

#include "murvale/core/cli.h"
#include "murvale/core/json.h"
#include "murvale/core/result.h"
#include "murvale/platform/code_signature.h"

#include <cstdio>
#include <optional>

namespace murvale::app {

inline constexpr std::string_view kTrustNotReached = "更新包未通过 production execution trust；拒绝继续";
inline constexpr std::string_view kNoInstallerArtifact = "release manifest 缺少 installer artifact";

// Nothing when neither mode was asked for; success when a mode ran to its report; otherwise
// the failure's message. `verifier` defaults to the system's.
std::optional<Status> run_release_verification_modes(const cli::Args& args,
                                                     platform::CodeSignatureVerifier* verifier = nullptr,
                                                     std::FILE* out = stdout);

// Pretty-printed with sorted keys; to the report file when one is named, then to `out` with a
// newline. Nothing is printed when the file cannot be written.
Status write_update_report(const json::Json& report, const cli::Args& args, std::FILE* out = stdout);

}  // namespace murvale::app
