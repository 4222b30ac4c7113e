/*
 * Builds, shows and releases the About window. The AboutWindow adapter owns the QML root and maps
 * its getters and setters to the root's properties by name. open_about_window takes the window
 * from the about slot or builds it, shows it, then fits it into the work area, retrying while the
 * fit fails. Closing hides the window and empties the slot one event loop turn later, which ends
 * the adapter and, through its destructor, the root. Links are opened on a thread of their own.
 */
#include "settings/about_window.h"

#include "murvale/platform/shell_open.h"
#include "murvale/platform/thread.h"
#include "services/placement.h"
#include "services/ui_state.h"
#include "settings/app_version.h"
#include "shell/theme.h"
#include "ui/repaint_hook.h"
#include "ui/window_root.h"
#include "ui/window_theme.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>
#include <QtQml/QQmlEngine>
#include <QtQuick/QQuickWindow>

#include <cstdio>
#include <thread>

namespace murvale::app {

namespace {

constexpr const char* kWindowUrl = "qrc:/qt/qml/Murvale/AboutWindow.qml";
constexpr int kFitRetries = 10;

// Placement can fail while the native window does not exist yet: retried on later turns.
void fit_about_window(QPointer<QQuickWindow> window, bool centre, int attempt) {
    if (!window) return;
    // The opener starts with attempt 1 and attempts 1 to 10 may each schedule another, so at most
    // eleven tries are made before it gives up silently.
    if (fit_window_into_work_area(window, centre) || attempt > kFitRetries) return;
    QTimer::singleShot(0, window, [window, centre, attempt] { fit_about_window(window, centre, attempt + 1); });
}

}  // namespace

AboutWindow::AboutWindow(QQuickWindow* root) : root_(root) {}

AboutWindow::~AboutWindow() {
    if (root_) {
        // Cuts the root's connections to this adapter first, so that signals sent while the root
        // is being deleted do not call into a half-destroyed object.
        root_->disconnect(this);
        delete root_.data();
    }
}

QQuickWindow* AboutWindow::quick_window() const { return root_.data(); }
QWindow* AboutWindow::toolkit_window() const { return root_.data(); }
Status AboutWindow::show_window() { return show_toolkit_window(root_.data(), "无法显示关于窗口：窗口已不存在"); }
Status AboutWindow::hide_window() { return hide_toolkit_window(root_.data(), "无法隐藏关于窗口：窗口已不存在"); }
void AboutWindow::set_theme_dark(bool dark) { set_window_theme(root_.data(), dark); }
QObject* AboutWindow::root() const { return root_.data(); }

// Once the root is gone this gives an invalid QVariant, which the getters turn into an empty
// string, false or 0.
QVariant AboutWindow::read(const char* name) const { return root_ ? root_->property(name) : QVariant(); }
void AboutWindow::write(const char* name, const QVariant& value) {
    if (root_) root_->setProperty(name, value);
}

QString AboutWindow::version_text() const { return read("versionText").toString(); }
void AboutWindow::set_version_text(const QString& value) {
    if (version_text() != value) write("versionText", value);
}
QString AboutWindow::toolkit_version() const { return read("toolkitVersion").toString(); }
void AboutWindow::set_toolkit_version(const QString& value) {
    if (toolkit_version() != value) write("toolkitVersion", value);
}
bool AboutWindow::show_toolkit_credits() const { return read("showToolkitCredits").toBool(); }
void AboutWindow::set_show_toolkit_credits(bool value) {
    if (show_toolkit_credits() != value) write("showToolkitCredits", value);
}
int AboutWindow::repaint_serial() const { return read("repaintTick").toInt(); }
void AboutWindow::set_repaint_serial(int value) {
    if (repaint_serial() != value) write("repaintTick", value);
}
QString AboutWindow::toggle_label() const {
    return show_toolkit_credits() ? QStringLiteral("收起 Qt 信息") : QStringLiteral("关于 Qt");
}
void AboutWindow::invoke_toggle_toolkit_credits() {
    if (root_) QMetaObject::invokeMethod(root_.data(), "toggleToolkitCredits");
}

Result<std::unique_ptr<AboutWindow>> new_about_window(QQmlEngine& engine) {
    auto root = create_window_root(engine, kWindowUrl, "无法创建关于窗口：");
    if (!root) return root.error();
    // The constructor is private and open only to this friend function, so std::make_unique cannot
    // call it. From here the adapter owns the root: a failed link below returns early and deletes
    // both.
    std::unique_ptr<AboutWindow> adapter(new AboutWindow(*root));
    static const SignalLink links[] = {
        {SIGNAL(openToolkitSite()), SLOT(window_open_toolkit_site())},
        {SIGNAL(closeRequested()), SLOT(window_close_requested())},
    };
    if (Status linked = connect_signal_links(*root, adapter.get(), links, "无法创建关于窗口："); !linked)
        return linked.error();
    adapter->set_version_text(program_version_text());
    adapter->set_toolkit_version(QString::fromLatin1(qVersion()));
    install_repaint_hook(*root);
    return adapter;
}

// Null for an empty slot and also for an object of another type.
AboutWindow* current_about_window() { return qobject_cast<AboutWindow*>(about_window()); }

void open_about_window(QQmlEngine& engine) {
    bool built = false;
    AboutWindow* window = current_about_window();
    if (!window) {
        auto made = new_about_window(engine);
        if (!made) {
            std::fprintf(stderr, "%s\n", made.message().c_str());
            return;
        }
        // The unique_ptr gives the window up because the about slot becomes its owner in
        // remember_about_window below.
        window = made->release();
        register_theme_hook(make_window_theme_hook(window->root()));
        window->on_open_toolkit_site([] { (void)open_https_link("https://www.qt.io"); });
        // Hidden at once; the slot lets go of it on the next turn, so the next opening is fresh.
        window->on_close_requested([weak = QPointer<AboutWindow>(window)] {
            if (!weak) return;
            (void)weak->hide_window();
            // The timer hangs on the application object, not on the window. The slot is compared
            // again when it fires, so a different window placed there in the meantime is left
            // alone.
            QTimer::singleShot(0, QCoreApplication::instance(), [weak] {
                if (weak && about_window() == weak.data()) forget_about_window();
            });
        });
        remember_about_window(window);
        built = true;
    }
    if (!window->show_window().ok()) return;
    // Only a newly built window is centred; one shown again keeps its place unless it has to move
    // to fit.
    fit_about_window(window->quick_window(), built, 1);
}

std::function<void()> about_window_opener(QQmlEngine& engine) {
    // The opener can outlive the engine, so it holds a QPointer and not the reference it was
    // given.
    return [engine = QPointer<QQmlEngine>(&engine)] {
        if (engine) open_about_window(*engine);
    };
}

Status open_https_link(const std::string& address) {
    if (address.rfind("https://", 0) != 0 || address.size() <= 8) return make_error("只能打开 https 链接。");
    // xdg-open waits for the browser hand-over; never on the UI thread.
    std::thread([address] {
        platform::set_current_thread_name("murvale-open-link");
        (void)platform::shell_open_default(address);
    }).detach();
    // Success means only that the thread was started; the result of opening the address is dropped
    // there.
    return ok_status();
}

}  // namespace murvale::app
