#include "recovery/startup_recovery.h"

#include "recovery/recovery_jobs.h"
#include "recovery/recovery_window.h"
#include "services/close_guards.h"
#include "shell/theme.h"
#include "ui/repaint_hook.h"
#include "ui/window_theme.h"

#include <QtCore/QEventLoop>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QWindow>
#include <QtQml/QQmlEngine>
#include <QtQuick/QQuickWindow>

#include <cstdlib>
#include <fstream>

namespace murvale::app {

namespace {

bool any_window_visible() {
    for (QWindow* w : QGuiApplication::topLevelWindows())
        if (w->isVisible()) return true;
    return false;
}

// Ends `loop` on the turn after the last visible top-level window of the process went away.
class LastWindowWatch final : public QObject {
public:
    LastWindowWatch(QEventLoop& loop, QWindow* window) : loop_(loop), window_(window) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~LastWindowWatch() override { QCoreApplication::instance()->removeEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // X11 gives the keyboard only to a mapped window: ask once the first expose says it is.
        if (!activated_ && watched == window_.data() && event->type() == QEvent::Expose && window_->isExposed()) {
            activated_ = true;
            QTimer::singleShot(0, this, [w = window_] {
                if (w) w->requestActivate();
            });
        }
        if ((event->type() == QEvent::Hide || event->type() == QEvent::Close) && qobject_cast<QWindow*>(watched))
            QTimer::singleShot(0, this, [this] {
                if (!any_window_visible()) loop_.quit();
            });
        return false;
    }

private:
    QEventLoop& loop_;
    QPointer<QWindow> window_;
    bool activated_ = false;
};

// With MURVALE_TEST_RECOVERY_TRACE set, each new status line is appended to that file, so that a
// test driving the program from outside knows when a job has answered.
void trace_status_lines(RecoveryWindow& window) {
    const char* trace = std::getenv("MURVALE_TEST_RECOVERY_TRACE");
    if (!trace || !*trace) return;
    auto append = [&window, file = std::string(trace)] {
        std::ofstream(file, std::ios::app) << window.status_text().toStdString() << "\n";
    };
    window.watch_status_text(append);
    append();
}

// The running window's close request, for a termination signal.
std::function<void()>& close_request_slot() {
    static std::function<void()> slot;
    return slot;
}

}  // namespace

Result<bool> run_startup_recovery_window(const std::filesystem::path& data_dir, const std::string& error_text,
                                         int theme_mode) {
    return run_startup_recovery_window(data_dir, error_text, theme_mode, recovery::program_recovery_services(), {});
}

Result<bool> run_startup_recovery_window(const std::filesystem::path& data_dir, const std::string& error_text,
                                         int theme_mode, recovery::RecoveryServices services,
                                         const std::function<void(RecoveryWindow&, recovery::RecoveryController&)>& on_shown) {
    // 1. The UI backend.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return make_error("无法显示启动恢复窗口：界面平台尚未启动");

    // 2. The window, in an engine of its own: the launcher's engine does not exist yet. The window
    // goes before its engine.
    auto engine = std::make_unique<QQmlEngine>();
    auto built = new_recovery_window(*engine);
    if (!built) return built.error();
    std::unique_ptr<RecoveryWindow> window = std::move(*built);
    QQuickWindow* handle = window->quick_window();

    // 3. Theme: the settings' mode, the current flag now, and every later switch.
    set_theme_mode(theme_mode);
    window->set_theme_dark(current_theme_dark());
    register_theme_hook([weak = QPointer<QObject>(handle)](bool dark) { return set_recovery_window_theme(weak.data(), dark); });

    // 4. Redraw on expose.
    install_repaint_hook(handle);

    // 5-6.
    QPointer<RecoveryWindow> weak(window.get());
    recovery::RecoveryController controller([weak]() -> recovery::RecoveryView* { return weak.data(); }, data_dir,
                                            std::move(services));
    controller.show_damage(QString::fromStdString((data_dir / "murvale.db").string()), error_text);

    // 7. Callbacks, then the close request.
    window->on_source_path_edited([&controller] { controller.on_recovery_source_edited(); });
    window->on_pick_backup([&controller] { controller.start_recovery_pick(); });
    window->on_check_backup([&controller] { controller.start_recovery_check(); });
    window->on_restore_backup([&controller] { controller.start_recovery_commit(); });
    window->on_keep_and_exit([&controller] { controller.keep_current_and_exit(); });
    install_close_guard(handle, recovery_close_guard([&controller] { return controller.close_requested(); }));
    close_request_slot() = [&controller, weak] {
        if (weak && controller.close_requested()) (void)weak->hide_window();
    };
    struct ForgetSlot {
        ~ForgetSlot() { close_request_slot() = nullptr; }
    } forget_slot;

    trace_status_lines(*window);

    // 8. Shown, then centred on the work area once the native window exists.
    if (!window->show_window().ok() || !handle->isVisible()) return make_error("无法显示启动恢复窗口");
    place_window_with_retries(handle, true);

    // 9. Until no window of the process is visible.
    QEventLoop loop;
    LastWindowWatch watch(loop, handle);
    if (on_shown) QTimer::singleShot(0, &loop, [&] { on_shown(*window, controller); });
    loop.exec();

    // 10.
    (void)window->hide_window();
    const bool restored = controller.restored();
    window.reset();
    engine.reset();
    return restored;
}

void request_startup_recovery_close() {
    if (close_request_slot()) close_request_slot()();
}

}  // namespace murvale::app
