#pragma once
// The small decisions of start-up, kept apart so that they can be tested without starting the
// program: option checks, the onboarding rule, and how a start-up error is reported.

#include "murvale/core/cli.h"
#include "murvale/core/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace murvale::app {

inline constexpr std::string_view kBothReleaseChecks = "--check-update-manifest 与 --verify-update-bundle 不能同时使用";
inline constexpr std::string_view kTrustNeedsBundle = "--require-update-trust 只能与 --verify-update-bundle 一起使用";
inline constexpr std::string_view kTrustNotMet = "更新包未通过 production execution trust；拒绝继续";
inline constexpr std::string_view kFrameProbeNeeds =
    "--test-frame-probe requires --test-no-tray --hidden --no-hotkey --data-dir and --demo";
inline constexpr std::string_view kRendererChoices = "--renderer 只能是 software 或 opengl";
inline constexpr std::string_view kNoDisplay =
    "Murvale 需要 X11 显示：DISPLAY 未设置（请在 X11 桌面会话中运行，或使用 xvfb-run）";
inline constexpr std::string_view kErrorBoxCaption = "Murvale";

enum class Renderer { software, opengl };
Result<Renderer> parse_renderer(const cli::Args& args);

Status check_frame_probe_prerequisites(const cli::Args& args);

// Both --no-hotkey and --test-no-tray.
bool is_test_mode(const cli::Args& args);

// The script, when --test-sync-script and --data-dir both have values.
std::optional<std::string> parse_test_sync_script_args(const cli::Args& args);

// With a manifest: pending unless it is damaged or says onboarding is done. Without one: pending,
// whatever else the data directory holds (a library or settings made by a start that showed no
// welcome, such as a hidden or demo start, do not mean the welcome was seen).
enum class ManifestReading { absent, onboarding_pending, onboarding_done, damaged };
bool onboarding_pending(const std::filesystem::path& data_dir, ManifestReading manifest);

// The first-run integration window opens only for a real first start the user sees.
bool should_open_onboarding(std::uint64_t demo_count, bool pending, const cli::Args& args);

// The failure report of the release verification modes, when --update-report names a free path.
// Returns whether one was written.
bool write_release_failure_report(const cli::Args& args, const std::string& error);

// Standard error, then the message box (only with a display and without --ui-smoke-report).
void show_startup_error_box(const std::string& text, const cli::Args& args);
// Whether a message box could be seen: the X11 platform and a display that answers.
bool error_box_possible(const cli::Args& args);

// program_main's answer to a start-up error: the report of the mode, then exit code 1.
int report_startup_error(const cli::Args& args, const std::string& text);

}  // namespace murvale::app
