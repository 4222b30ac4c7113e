// The small decisions of start-up: option checks, the onboarding rule, the failure report.

#include "shell_fakes.h"
#include "startup/startup_steps.h"
#include "services/ui_state.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace murvale::app {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Calls the start-up helpers directly with literal argument lists, the program name always first,
// and checks the returned value, message or written text. Tests that touch files work inside a
// TempDir. The last test goes through UI state that outlives a single call, so it resets that
// state on entry and again on exit.
std::string read_text(const fs::path& p) { return platform::testing::slurp(p); }

TEST(StartupOptionsTest, RendererAndFrameProbe) {
    EXPECT_EQ(parse_renderer({"murvale"}).value(), Renderer::software);
    EXPECT_EQ(parse_renderer({"murvale", "--renderer", "software"}).value(), Renderer::software);
    EXPECT_EQ(parse_renderer({"murvale", "--renderer", "opengl"}).value(), Renderer::opengl);
    // A trailing option without its value falls back to the software default, while an unknown
    // value such as vulkan is an error.
    EXPECT_EQ(parse_renderer({"murvale", "--renderer"}).value(), Renderer::software);  // no value
    auto bad = parse_renderer({"murvale", "--renderer", "vulkan"});
    // ASSERT ends the test here, so message() is read only from a failed result.
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.message(), kRendererChoices);

    const cli::Args full = {"murvale", "--test-frame-probe", "--test-no-tray", "--hidden", "--no-hotkey",
                            "--data-dir", "D", "--demo"};
    EXPECT_TRUE(check_frame_probe_prerequisites(full).ok());
    EXPECT_TRUE(check_frame_probe_prerequisites({"murvale", "--hidden"}).ok());  // no probe, no demands
    // Starts at 2 to keep the program name and the probe option itself. Each pass removes one
    // other element from a fresh copy, so every prerequisite is shown to be needed on its own.
    for (std::size_t drop = 2; drop < full.size(); ++drop) {
        // D is the value of --data-dir, not an option. Removing it alone would leave --data-dir
        // directly before --demo and test value parsing instead of a missing option.
        if (full[drop] == "D") continue;
        cli::Args args = full;
        args.erase(args.begin() + static_cast<std::ptrdiff_t>(drop));
        // Names the removed option in a failure message, since all passes fail on the same lines.
        SCOPED_TRACE(full[drop]);
        auto st = check_frame_probe_prerequisites(args);
        ASSERT_FALSE(st.ok());
        EXPECT_EQ(st.message(), kFrameProbeNeeds);
    }

    EXPECT_TRUE(is_test_mode({"murvale", "--test-no-tray", "--no-hotkey"}));
    EXPECT_FALSE(is_test_mode({"murvale", "--test-no-tray"}));
    EXPECT_EQ(parse_test_sync_script_args({"murvale", "--test-sync-script", "s.json", "--data-dir", "D"}), "s.json");
    // The script path is given back only when --data-dir comes with it.
    EXPECT_EQ(parse_test_sync_script_args({"murvale", "--test-sync-script", "s.json"}), std::nullopt);
}

TEST(OnboardingTest, PendingWithoutAManifestOrWithOneThatSaysSo) {
    TempDir dir;
    EXPECT_TRUE(onboarding_pending(dir.path(), ManifestReading::absent));
    EXPECT_TRUE(onboarding_pending(dir.path(), ManifestReading::onboarding_pending));
    EXPECT_FALSE(onboarding_pending(dir.path(), ManifestReading::onboarding_done));
    // A damaged manifest does not count as a first run, unlike an absent one.
    EXPECT_FALSE(onboarding_pending(dir.path(), ManifestReading::damaged));
    // A library or settings without a manifest: the welcome was never seen.
    for (const char* name : {"murvale.db", "settings.json"}) {
        TempDir d;
        // The stream is a temporary, so the file is closed before the check on the next line runs.
        std::ofstream(d / name) << "x";
        EXPECT_TRUE(onboarding_pending(d.path(), ManifestReading::absent)) << name;
    }

    EXPECT_TRUE(should_open_onboarding(0, true, {"murvale"}));
    EXPECT_FALSE(should_open_onboarding(0, false, {"murvale"}));
    EXPECT_FALSE(should_open_onboarding(5, true, {"murvale", "--demo", "5"}));
    EXPECT_FALSE(should_open_onboarding(0, true, {"murvale", "--hidden"}));
    EXPECT_FALSE(should_open_onboarding(0, true, {"murvale", "--ui-smoke-report", "r.json"}));
    EXPECT_FALSE(should_open_onboarding(0, true, {"murvale", "--drop-preview-manifest", "m.json"}));
    EXPECT_TRUE(should_open_onboarding(0, true, {"murvale", "--ui-smoke-report"}));  // no value: no test
}

TEST(ReleaseFailureReportTest, WrittenOnceIntoAFreePathWithItsFolders) {
    TempDir dir;
    // Neither deep nor er exists yet, so the writer has to create both.
    const fs::path report = dir / "deep" / "er" / "report.json";
    const cli::Args args = {"murvale", "--check-update-manifest", "m.json", "--update-report", report.string()};
    EXPECT_TRUE(write_release_failure_report(args, "清单签名无效"));
    // The exact comparison fixes key order, two-space indent, unescaped Chinese text and the lack
    // of a final newline.
    EXPECT_EQ(read_text(report), R"({
  "error": "清单签名无效",
  "network_access": false,
  "passed": false,
  "read_only": true
})");
    // The verdict written before the failure is kept.
    std::ofstream(report, std::ios::trunc) << "{\"passed\": true}";
    EXPECT_FALSE(write_release_failure_report(args, "later"));
    EXPECT_EQ(read_text(report), "{\"passed\": true}");
    // A folder in the way is left alone too.
    fs::create_directory(dir / "taken");
    EXPECT_FALSE(write_release_failure_report({"murvale", "--update-report", (dir / "taken").string()}, "x"));
    // Without --update-report there is no path to write to, so the result is false.
    EXPECT_FALSE(write_release_failure_report({"murvale"}, "x"));
}

TEST(StartupErrorTest, NoBoxWithoutADisplayOrWithTheSmokeReportOption) {
    // The tests run offscreen: no one could see a box.
    EXPECT_FALSE(error_box_possible({"murvale"}));
    EXPECT_FALSE(error_box_possible({"murvale", "--ui-smoke-report"}));
    ::testing::internal::CaptureStderr();
    // Capture must already be running here. The message reaches stderr unchanged, with one newline
    // added.
    EXPECT_EQ(report_startup_error({"murvale"}, "设置由其他版本创建，拒绝覆盖"), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "设置由其他版本创建，拒绝覆盖\n");
}

TEST(UiFlagsTest, SettingsArePublishedWithTheResultLimitClamped) {
    reset_ui_state();
    AppSettings s = default_app_settings();
    s.file_picker = FilePickerMode::system;
    s.show_app_icons = true;
    s.max_results = 0;
    publish_settings_flags(s);
    EXPECT_EQ(ui_flags().file_picker, FilePickerMode::system);
    EXPECT_TRUE(ui_flags().show_app_icons);
    // The limit is held between 1 and 50: 0 is raised to 1 here, and 80 is cut to 50 below.
    EXPECT_EQ(ui_flags().result_limit, 1u);
    s.max_results = 80;
    publish_settings_flags(s);
    EXPECT_EQ(ui_flags().result_limit, 50u);
    // The checks above are EXPECT, not ASSERT, so a failed one still reaches this reset and later
    // tests do not inherit the flags.
    reset_ui_state();
}

}  // namespace
}  // namespace murvale::app
