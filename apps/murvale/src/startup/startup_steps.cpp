/*
 * Turns start-up options into decisions and reports an error that stops the start. The option
 * checks read the arguments and nothing else, so they can run before the toolkit exists. A failure
 * enters through report_startup_error, which picks between a JSON report for the release checks
 * and a message box for other starts. The box is skipped when no X11 display answers, while
 * standard error gets the text in both cases.
 */
#include "startup/startup_steps.h"

#include "murvale/core/json.h"
#include "murvale/core/shell_helpers.h"
#include "murvale/platform/fs.h"
#include "murvale/platform/known_folders.h"
#include "murvale/platform/x11_display.h"
#include "qt_translation.h"
#include "startup/termination_signals.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QSaveFile>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace murvale::app {

namespace fs = std::filesystem;

// Without a value for --renderer the software renderer is chosen; a value other than the two names
// is an error, not a fallback.
Result<Renderer> parse_renderer(const cli::Args& args) {
    const auto value = cli::find_cli_option_value(args, "--renderer");
    if (!value || *value == "software") return Renderer::software;
    if (*value == "opengl") return Renderer::opengl;
    return make_error(std::string(kRendererChoices));
}

// The probe flag alone is refused: each of the five companion options must be there, and
// --data-dir needs a value.
Status check_frame_probe_prerequisites(const cli::Args& args) {
    if (!cli::has_cli_flag(args, "--test-frame-probe")) return ok_status();
    const bool complete = cli::has_cli_flag(args, "--test-no-tray") && cli::has_cli_flag(args, "--hidden") &&
                          cli::has_cli_flag(args, "--no-hotkey") &&
                          cli::find_cli_option_value(args, "--data-dir").has_value() &&
                          cli::has_cli_flag(args, "--demo");
    if (!complete) return make_error(std::string(kFrameProbeNeeds));
    return ok_status();
}

bool is_test_mode(const cli::Args& args) {
    return cli::has_cli_flag(args, "--no-hotkey") && cli::has_cli_flag(args, "--test-no-tray");
}

std::optional<std::string> parse_test_sync_script_args(const cli::Args& args) {
    auto script = cli::find_cli_option_value(args, "--test-sync-script");
    if (!script || !cli::find_cli_option_value(args, "--data-dir")) return std::nullopt;
    return script;
}

// A damaged manifest answers false like a finished one, so damage does not bring the welcome back.
bool onboarding_pending(const fs::path& /*data_dir*/, ManifestReading manifest) {
    switch (manifest) {
        case ManifestReading::absent:
        case ManifestReading::onboarding_pending: return true;
        case ManifestReading::onboarding_done:
        case ManifestReading::damaged: return false;
    }
    return false;
}

bool should_open_onboarding(std::uint64_t demo_count, bool pending, const cli::Args& args) {
    return demo_count == 0 && pending && !cli::has_cli_flag(args, "--hidden") &&
           !cli::find_cli_option_value(args, "--ui-smoke-report") &&
           !cli::find_cli_option_value(args, "--drop-preview-manifest");
}

bool write_release_failure_report(const cli::Args& args, const std::string& error) {
    const auto path = cli::find_cli_option_value(args, "--update-report");
    if (!path) return false;
    const fs::path target(*path);
    // A state that cannot be read counts like an existing file: the report is written only to a
    // path known to be missing.
    auto state = platform::path_state(target);
    // The verdict written before the failure stays as it is.
    if (!state || *state != platform::PathState::missing) return false;
    json::Json report = json::Json::object();
    report["error"] = error;
    report["network_access"] = false;
    report["passed"] = false;
    report["read_only"] = true;
    auto text = json::write(report);
    if (!text) return false;
    if (target.has_parent_path()) (void)platform::create_directory_tree(target.parent_path());
    return platform::write_new_file(target, *text).ok();
}

bool error_box_possible(const cli::Args& args) {
    if (cli::has_cli_flag(args, "--ui-smoke-report")) return false;
    // Once an application object exists its platform is fixed, so the environment is consulted
    // only before that.
    if (QGuiApplication::instance()) return QGuiApplication::platformName() == QLatin1String("xcb");
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    // Three characters are compared, so "xcb" and "xcb:option" pass while "offscreen" gives false;
    // an unset or empty variable goes on to the display.
    if (platform && *platform && std::strncmp(platform, "xcb", 3) != 0) return false;
    const char* display = std::getenv("DISPLAY");
    return display && *display && platform::x11_display_reachable();
}

void show_startup_error_box(const std::string& text, const cli::Args& args) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    if (!error_box_possible(args)) return;
    // An error before the toolkit was set up still deserves a visible box.
    static int argc = 1;
    // QApplication keeps references to argc and argv, which is why both are static.
    static char name[] = "murvale";
    static char* argv[] = {name, nullptr};
    // Declared before the box so that it is destroyed after it; it stays null when the program
    // already has an application.
    std::unique_ptr<QApplication> own;
    if (!QApplication::instance()) {
        // Qt is steered to X11 because the check above tested an X11 display; a value already set
        // stays.
        if (!std::getenv("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb");
        own = std::make_unique<QApplication>(argc, argv);
        // Its button speaks the interface's language too.
        install_qt_chinese_translation(*own);
    }
    // A QCoreApplication or QGuiApplication cannot carry widgets, so the text on standard error
    // has to do.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    const std::string sentence = friendly_error_text(text);
    QMessageBox box(QMessageBox::Critical, QString::fromUtf8(kErrorBoxCaption.data(), kErrorBoxCaption.size()),
                    QString::fromStdString(sentence), QMessageBox::Ok);
    // The sentence quotes paths and names: what looks like markup there is shown as written.
    box.setTextFormat(Qt::PlainText);
    // A polite termination closes the box; the process then ends with the error's exit code.
    watch_termination_signals(QCoreApplication::instance(), [&box] { box.reject(); });
    // Tests read the buttons the box shows, one text a line.
    if (const QString file = qEnvironmentVariable("MURVALE_TEST_ERROR_BOX_BUTTONS"); !file.isEmpty()) {
        // Runs once box.exec() has an event loop, when the buttons are in place.
        QTimer::singleShot(0, &box, [&box, file] {
            QSaveFile out(file);
            if (!out.open(QIODevice::WriteOnly)) return;
            for (const QAbstractButton* b : box.buttons()) out.write((b->text() + QLatin1Char('\n')).toUtf8());
            out.commit();
        });
    }
    box.exec();
    // The callback refers to the local box, so it is cleared before the box goes out of scope.
    watch_termination_signals(nullptr, nullptr);
}

int report_startup_error(const cli::Args& args, const std::string& text) {
    if (cli::is_release_check_mode(args)) {
        std::fprintf(stderr, "%s\n", text.c_str());
        std::fflush(stderr);
        // The result is ignored: the exit code is 1 whether or not a report could be written.
        write_release_failure_report(args, text);
    } else {
        show_startup_error_box(text, args);
    }
    return 1;
}

}  // namespace murvale::app
