// The startup recovery window on a real X display, for people to look at: the window driven by its
// controller with stand-in jobs, photographed as the X server shows it.
//
//   murvale_recovery_window_probe --screenshots DIR
//       Writes recovery-{first,checked,restoring}-{light,dark}.png and prints each path.

#include "../probe_main.h"
#include "../probe_support.h"
#include "recovery/recovery_controller.h"
#include "recovery/recovery_window.h"
#include "ui/window_theme.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QImage>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QtQml/QQmlExtensionPlugin>

#include <cstdio>
#include <deque>

// A statically linked QML module needs this reference, or the linker may drop the plugin and its
// types could not be found at run time.
Q_IMPORT_QML_PLUGIN(MurvalePlugin)

namespace {

using namespace murvale;
using namespace murvale::app::recovery;
using murvale::app::RecoveryWindow;
using app::probe::settle;

// Returns the exit code 1, so a caller can report and leave in one statement; main also hands it
// to the shared screenshot code as its error reporter.
int fail(const char* what) {
    std::fprintf(stderr, "recovery probe: %s\n", what);
    return 1;
}

// Takes one window through three situations in each of two themes, six grabs in all, and saves
// them together at the end. A failed step returns early, before any picture is written.
int screenshots(RecoveryWindow& window, const QString& dir) {
    if (!QDir().mkpath(dir)) return fail("cannot create the screenshot folder");
    QQuickWindow* w = window.quick_window();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Parks the pointer in the corner, away from the centred window, so that no control is
    // pictured in its hover state.
    QCursor::setPos(area.topLeft());

    const char* const names[] = {"first", "checked", "restoring"};
    // Indexed by situation, then theme: images[1][1] is the checked window in dark.
    QImage images[3][2];
    for (int dark = 0; dark < 2; ++dark) {
        // Jobs that answer when told: the check at once, the restore never (it stays running).
        std::deque<ReplySender<Result<RecoveryCandidate>>> checks;
        std::deque<ReplySender<Result<RecoveryOutcome>>> commits;
        RecoveryServices services;
        services.check_path = [](const std::string& t) -> Result<fs::path> { return fs::path(t); };
        services.start_check = [&](fs::path, ReplySender<Result<RecoveryCandidate>> r) -> Status {
            checks.push_back(std::move(r));
            return ok_status();
        };
        services.start_commit = [&](fs::path, RecoveryCandidate, ReplySender<Result<RecoveryOutcome>> r) -> Status {
            commits.push_back(std::move(r));
            return ok_status();
        };
        RecoveryController controller([&window]() -> RecoveryView* { return &window; }, "C:\\Users\\lin\\AppData\\Local\\Murvale",
                                      services);
        // The window is shared by both themes. The light pass ends inside an unanswered restore,
        // with a path, a pass and a tick set, so the dark pass has to clear these before its first
        // picture.
        window.set_source_path(QString());
        window.set_busy(false);
        window.set_cancellable(false);
        window.set_check_passed(false);
        window.set_confirmed(false);
        window.set_check_state(QStringLiteral("尚未检查"));
        window.set_theme_dark(dark == 1);
        controller.show_damage(QStringLiteral("C:\\Users\\lin\\AppData\\Local\\Murvale\\murvale.db"),
                               "无法打开命令库：file is not a database");
        w->resize(760, 720);
        // Centred across the available area: with 1920 pixels starting at 0, x is (1920 - 760) / 2
        // = 580.
        w->setPosition(area.x() + (area.width() - 760) / 2, area.y() + 20);
        (void)window.show_window();
        // The picture is taken from the screen rather than from the scene, so the new state needs
        // time to be painted and shown first.
        settle(400);
        images[0][dark] = app::probe::grab_from_screen(w);

        const std::string backup = "D:\\备份\\murvale-2026-12-20.db";
        window.set_source_path(QString::fromStdString(backup));
        controller.start_recovery_check();
        if (checks.empty()) return fail("the check did not start");
        // The controller handles this reply while settle runs, which is why check_passed is tested
        // after the wait.
        checks.back().send(RecoveryCandidate{backup, "3f5c0a9e1b7d2c4f6a8e0b1d3c5f7a9e2b4d6f8a0c1e3b5d7f9a1c3e5b7d9f0a", 3, 12288});
        settle(400);
        if (!window.check_passed()) return fail("the check did not pass");
        images[1][dark] = app::probe::grab_from_screen(w);

        // The tick has to come before the commit, as for a user. The commit's sender stays in the
        // queue, so the window remains in its restoring state for the grab.
        window.set_confirmed(true);
        controller.start_recovery_commit();
        if (commits.empty()) return fail("the restore did not start");
        settle(400);
        images[2][dark] = app::probe::grab_from_screen(w);
        (void)window.hide_window();
        settle(100);
    }
    // A null result means that the pictures were saved; otherwise it is the text to report.
    if (const char* failure = app::probe::save_scheme_pairs(images, names, dir, QStringLiteral("recovery")))
        return fail(failure);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return app::probe::screenshot_main(argc, argv, fail, [](QQmlEngine& engine, const QString& dir) {
        auto made = app::new_recovery_window(engine);
        if (!made) return fail(made.message().c_str());
        // Ownership moves into this local, which keeps the window alive until the last grab is
        // done.
        std::unique_ptr<RecoveryWindow> window = std::move(*made);
        return screenshots(*window, dir);
    });
}
