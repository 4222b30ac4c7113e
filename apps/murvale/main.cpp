// Entry of the main program.
#include "murvale/core/cli.h"
#include "murvale/core/data_dir.h"
#include "murvale/platform/instance.h"
#include "murvale/platform/known_folders.h"
#include "shell/desktop_events.h"
#include "shell/desktop_thread.h"
#include "shell/portal_theme.h"
#include "shell/settings_file.h"
#include "shell/sound_cues.h"
#include "shell/theme.h"
#include "shell/tray.h"
#include "shell/window_launcher_link.h"

#include <QApplication>
#include <QDBusConnection>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <variant>

Q_IMPORT_QML_PLUGIN(MurvalePlugin)

namespace {
// Qt's own message for a missing display is several lines about plugins; say it in one.
bool display_available() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && std::strncmp(platform, "xcb", 3) != 0) return true;
    const char* display = std::getenv("DISPLAY");
    return display && *display;
}

int startup_error(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    return 1;
}
}  // namespace

int main(int argc, char** argv) {
    using namespace murvale;
    const cli::Args args(argv, argv + argc);
    if (!display_available()) {
        std::fputs("Murvale 需要 X11 显示：DISPLAY 未设置（请在 X11 桌面会话中运行，或使用 xvfb-run）\n", stderr);
        return 1;
    }

    std::filesystem::path data_dir =
        choose_data_directory(platform::system_data_dir_probe(cli::find_cli_option_value(args, "--data-dir")));
    if (auto made = platform::create_directory_tree(data_dir); !made) return startup_error(made.message());
    auto long_form = platform::long_path_form(data_dir);
    if (!long_form) return startup_error(long_form.message());
    data_dir = *long_form;

    auto instance = platform::acquire_single_instance(data_dir, std::nullopt, cli::has_cli_flag(args, "--relaunch-wait"));
    if (!instance) return startup_error(instance.message());
    if (std::holds_alternative<platform::HandedOver>(*instance)) return 0;
    auto guard = std::get<platform::SingleInstanceGuard>(std::move(*instance));

    auto loaded = app::load_settings(data_dir);
    if (!loaded) return startup_error(loaded.message());
    auto settings = std::make_shared<AppSettings>(std::move(*loaded));
    if (auto hotkey = cli::find_cli_option_value(args, "--hotkey")) settings->hotkey = *hotkey;
    app::set_account_entry_hidden(settings->account_entry_hidden);

    if (!std::getenv("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QQmlApplicationEngine engine;
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Murvale/Main.qml")));
    if (engine.rootObjects().isEmpty()) return 1;
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    if (cli::has_cli_flag(args, "--hidden") && window) window->hide();

    app::WindowLauncherLink launcher(window, settings);
    app::configure_sound_cues({nullptr, app::sound_trace_file(args, [] {
                                   const char* v = std::getenv("MURVALE_TEST_SOUND_TRACE");
                                   return v ? std::optional<std::string>(v) : std::nullopt;
                               }())});
    QPointer<app::LauncherLink> launcher_handle(&launcher);
    auto portal = std::make_shared<app::PortalThemeSource>(QDBusConnection::sessionBus(), [launcher_handle] {
        app::handle_desktop_event(launcher_handle.data(), app::desktop_event::system_theme_changed);
    });
    app::set_system_theme_source(portal);
    app::set_theme_mode(settings->theme);
    app::follow_launcher_theme(&launcher);

    app::DesktopStartOptions desktop_options;
    desktop_options.args = args;
    auto desktop = app::start_desktop_thread(launcher_handle, guard.title, data_dir, *settings, desktop_options);
    if (!desktop) return startup_error(desktop.message());

    const int rc = application.exec();
    app::stop_desktop_thread(**desktop);
    app::set_system_theme_source(nullptr);
    return rc;
}
