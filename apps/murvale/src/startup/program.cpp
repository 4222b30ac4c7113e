#include "startup/program.h"

#include "account/account_window.h"
#include "integration/integration_controller.h"
#include "integration/integration_jobs.h"
#include "integration/integration_window.h"
#include "integration/integration_slot.h"
#include "integration/sendto_intake.h"
#include "integration/system_commands.h"
#include "launcher/launcher_context.h"
#include "launcher/launcher_handlers.h"
#include "launcher/launcher_results.h"
#include "launcher/launcher_window.h"
#include "murvale/core/cli.h"
#include "murvale/core/data_dir.h"
#include "murvale/core/instance_key.h"
#include "murvale/core/shell_helpers.h"
#include "murvale/platform/fs.h"
#include "murvale/platform/instance.h"
#include "murvale/platform/known_folders.h"
#include "murvale/platform/normal_rights.h"
#include "murvale/platform/piped_child.h"
#include "murvale/platform/process.h"
#include "murvale/platform/session_bus.h"
#include "murvale/platform/x11_display.h"
#include "murvale/runtime/command_index.h"
#include "murvale/runtime/service.h"
#include "qt_translation.h"
#include "picker/local_browser.h"
#include "picker/picker_window.h"
#include "shell/desktop_events.h"
#include "shell/desktop_thread.h"
#include "shell/portal_theme.h"
#include "shell/position_memory.h"
#include "shell/settings_file.h"
#include "shell/sound_cues.h"
#include "shell/theme.h"
#include "shell/tray.h"
#include "services/drop_entry.h"
#include "services/event_hooks.h"
#include "services/file_choice.h"
#include "services/icon_cache.h"
#include "services/input_filter.h"
#include "recovery/startup_recovery.h"
#include "settings/about_window.h"
#include "settings/settings_window.h"
#include "account/account_window.h"
#include "startup/account_wiring.h"
#include "startup/manager_wiring.h"
#include "manager/manager_window.h"
#include "startup/relaunch.h"
#include "startup/release_modes.h"
#include "startup/review_wiring.h"
#include "startup/settings_wiring.h"
#include "startup/smoke_test.h"
#include "settings/update_ui.h"
#include "startup/startup_steps.h"
#include "startup/termination_signals.h"
#include "startup/theme_files.h"
#include "sync/sync_runner.h"
#include "sync/sync_status.h"
#include "sync/sync_test_script.h"
#include "services/ui_state.h"
#include "ui/repaint_hook.h"
#include "ui/ui_defaults.h"

#include <QApplication>
#include <QDBusConnection>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <system_error>
#include <variant>

namespace murvale::app {

namespace fs = std::filesystem;

namespace {

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

template <class F>
class ScopeExit {
public:
    explicit ScopeExit(F f) : f_(std::move(f)) {}
    ~ScopeExit() { f_(); }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

private:
    F f_;
};

bool path_missing(const fs::path& p) {
    auto state = platform::path_state(p);
    return state && *state == platform::PathState::missing;
}

// Step 3: the process ends either way.
Status run_integration_cleanup(const fs::path& chosen) {
    // Nothing to clean, and nothing is created.
    if (path_missing(chosen)) return ok_status();
    auto dir = platform::long_path_form(chosen);
    if (!dir) return dir.error();
    const auto exe = platform::executable_path();
    if (!exe) return make_error("无法读取程序自身的路径：" + platform::last_error_text());
    return integration::run_integration_cleanup(*dir, *exe);
}

// Step 7: what the manifest says, for the first-run rule; an unreadable one counts as damaged.
ManifestReading read_manifest_for_welcome(const fs::path& data_dir) {
    auto read = integration::read_integration_manifest(data_dir);
    if (!read) return ManifestReading::damaged;
    if (!*read) return ManifestReading::absent;
    return (*read)->onboarding_complete ? ManifestReading::onboarding_done : ManifestReading::onboarding_pending;
}

// Step 5. The toolkit ends the process when its platform cannot start, so the display is asked
// first.
Result<std::unique_ptr<QApplication>> set_up_ui_toolkit(int& argc, char** argv, Renderer renderer) {
    const char* platform_env = std::getenv("QT_QPA_PLATFORM");
    if (!platform_env || !*platform_env) {
        qputenv("QT_QPA_PLATFORM", "xcb");
        platform_env = "xcb";
    }
    if (std::strncmp(platform_env, "xcb", 3) == 0) {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) return make_error(std::string(kNoDisplay));
        if (!platform::x11_display_reachable())
            return make_error(std::string("无法连接 X11 显示 ") + display + "（请确认 X11 会话仍在运行）");
    }
    QQuickWindow::setGraphicsApi(renderer == Renderer::software ? QSGRendererInterface::Software
                                                                 : QSGRendererInterface::OpenGL);
    auto app = std::make_unique<QApplication>(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    install_qt_chinese_translation(*app);
    return app;
}

// Step 11's first opening, on a worker thread while `meanwhile` runs on this one (on this thread
// alone when no worker can be had).
Result<runtime::RuntimeService> open_runtime_service_while(const fs::path& dir, std::uint64_t demo, unsigned aliases,
                                                           const std::function<void()>& meanwhile) {
    std::future<Result<runtime::RuntimeService>> opening;
    try {
        opening = std::async(std::launch::async, [&] { return runtime::open_runtime_service(dir, demo, aliases); });
    } catch (const std::system_error&) {
        meanwhile();
        return runtime::open_runtime_service(dir, demo, aliases);
    }
    meanwhile();
    return opening.get();
}

// Step 11, with the startup recovery when the file is there but cannot be opened. Nothing when
// the user declined the recovery. `service` is the outcome of the first opening.
Result<std::optional<runtime::RuntimeService>> open_library(const fs::path& dir, std::uint64_t demo, unsigned aliases,
                                                            Result<runtime::RuntimeService> service, int theme_mode) {
    using Out = std::optional<runtime::RuntimeService>;
    if (service) return Out(std::move(*service));
    auto state = platform::path_state(dir / "murvale.db");
    if (!state || *state != platform::PathState::file) return service.error();
    auto restored = run_startup_recovery_window(dir, service.message(), theme_mode);
    if (!restored) return restored.error();
    if (!*restored) return Out();
    auto again = runtime::open_runtime_service(dir, demo, aliases);
    if (!again) return again.error();
    return Out(std::move(*again));
}

// The system colour scheme from the portal, when a session bus is there to ask. Without one the
// bus library would start a bus of its own for the X display; light is the answer then.
std::shared_ptr<PortalThemeSource> make_portal_theme_source() {
    if (!platform::session_bus_address_given()) return nullptr;
    return std::make_shared<PortalThemeSource>(QDBusConnection::sessionBus(), [] {
        handle_desktop_event(remembered_launcher(), desktop_event::system_theme_changed);
    });
}

// Step 28: the preview list reaches its window as if it had been dropped there.
void deliver_drop_preview(QPointer<LauncherLink> launcher, const runtime::RuntimeService& service,
                          const std::vector<std::string>& paths, bool to_manager, const ReviewContext& context) {
    if (!to_manager) {
        open_dropped_items_review(launcher, service, paths);
        return;
    }
    ManagerShellView* manager = current_manager_view();
    const DropOutcome outcome = accept_dropped_paths(paths, context, manager, manager);
    if (manager) explain_drop_refused(*manager, outcome);
}

// A test run holds a program that another user restarted here, right after its start, as a
// loaded machine can: the instance that started it must end it rather than let it run beside it.
void hold_restart_for_testing(const cli::Args& args) {
    const char* hold = std::getenv("MURVALE_TEST_HOLD_RESTART");
    if (hold && std::strcmp(hold, "1") == 0 && is_test_mode(args) && platform::restarted_by_another_user())
        ::raise(SIGSTOP);
}

}  // namespace

Status run_startup(int& argc, char** argv, std::unique_ptr<QApplication>& toolkit) {
    const cli::Args args(argv, argv + argc);

    // 1. Release verification: no data directory, no window.
    if (auto verified = run_release_verification_modes(args)) return *verified;

    // 2-4.
    fs::path data_dir;
    {
        auto absolute = platform::absolute_data_dir(
            choose_data_directory(platform::system_data_dir_probe(cli::find_cli_option_value(args, "--data-dir"))));
        if (!absolute) return absolute.error();
        data_dir = std::move(*absolute);
    }
    if (cli::has_cli_flag(args, "--cleanup-windows-integration")) return run_integration_cleanup(data_dir);
    MURVALE_TRY(check_frame_probe_prerequisites(args));
    MURVALE_TRY(cli::check_sync_server_override(args));

    // 5. The UI toolkit.
    auto renderer = parse_renderer(args);
    if (!renderer) return renderer.error();
    auto app = set_up_ui_toolkit(argc, argv, *renderer);
    if (!app) return app.error();
    toolkit = std::move(*app);
    install_ui_defaults();

    // A polite termination runs the normal shut-down.
    bool quit_requested = false;
    LauncherLink* quitting_launcher = nullptr;
    PositionMemory* quitting_memory = nullptr;
    watch_termination_signals(toolkit.get(), [&] {
        quit_requested = true;
        // The built-in browser first: the start-up recovery ends once no window of ours is shown.
        picker::close_local_file_browser();
        request_startup_recovery_close();
        if (quitting_launcher && quitting_memory) remember_launcher_position(*quitting_memory, quitting_launcher);
        QCoreApplication::quit();
    });
    ScopeExit release_ui_slots([] {
        watch_termination_signals(nullptr, nullptr);
        install_icon_rows_hook(nullptr);
        forget_desktop_context();
        forget_about_window();
        forget_launcher_window();
        set_system_theme_source(nullptr);
        set_tray_icon_source(nullptr);
    });

    // 6. The data directory, in the form every later step uses.
    // A folder SQLite cannot hold the library in is refused before anything is made in it.
    MURVALE_TRY(runtime::check_data_dir_path_length(data_dir));
    // Private: commands carry arguments and environment values (tokens, passwords).
    MURVALE_TRY(platform::ensure_private_dir(data_dir));
    {
        auto long_form = platform::long_path_form(data_dir);
        if (!long_form) return long_form.error();
        data_dir = std::move(*long_form);
    }
    {
        RelaunchDependencies relaunch = default_relaunch_dependencies(args);
        relaunch.data_dir = data_dir;
        set_relaunch_dependencies(std::move(relaunch));
    }

    // 7.
    const ManifestReading manifest = read_manifest_for_welcome(data_dir);
    const bool onboarding = onboarding_pending(data_dir, manifest);

    // 8-9. One instance per data directory.
    auto sendto = integration::parse_sendto_request(args, data_dir);
    if (!sendto) return sendto.error();
    if (*sendto) {
        std::error_code ec;
        const std::filesystem::path here = std::filesystem::current_path(ec);
        if (!ec) integration::make_sendto_items_absolute(**sendto, here);
    }
    auto payload = encode_collection_list(*sendto);
    if (!payload) return payload.error();
    // A restarted program tells the instance that started it that it takes over once everything
    // that could still refuse this start has passed, and lets it end first.
    bool restarting_instance_ended = true;
    {
        auto endpoint = platform::instance_endpoint_for(data_dir, std::nullopt);
        if (!endpoint) return endpoint.error();
        switch (platform::report_take_over_ready()) {
            case platform::TakeOverReady::not_a_restart: break;
            case platform::TakeOverReady::delivered:
                restarting_instance_ended = platform::await_restarting_instance_end(std::chrono::seconds(5));
                // Its quit was refused and it runs on. Another user's instance takes no request
                // from this one, so nothing can be handed to it: this start ends quietly, as one
                // that finds no instance window does.
                if (!restarting_instance_ended && platform::restarted_by_another_user()) return ok_status();
                break;
            case platform::TakeOverReady::undelivered:
                // The instance that started us gave up waiting and said that it runs on.
                return ok_status();
        }
    }
    auto acquired = platform::acquire_single_instance(data_dir, *payload, cli::has_cli_flag(args, "--relaunch-wait"));
    if (!acquired) return acquired.error();
    if (std::holds_alternative<platform::SingleInstanceGuard>(*acquired) && !restarting_instance_ended)
        return ok_status();  // it runs on (its quit was refused) under a lock of another user
    if (std::holds_alternative<platform::HandedOver>(*acquired)) return ok_status();
    platform::SingleInstanceGuard guard = std::get<platform::SingleInstanceGuard>(std::move(*acquired));

    // 10. First settings read: its errors wait for the second one.
    const std::uint64_t demo_count = runtime::parse_demo_count(args);
    set_system_theme_source(make_portal_theme_source());
    ThemeMode first_theme = ThemeMode::system;
    {
        const AppSettings first = app_settings_or_default(load_settings(data_dir));
        publish_file_picker_mode(first.file_picker);
        set_theme_mode(first.theme);
        first_theme = first.theme;
    }

    // Theme files are read by Qt and the X libraries on their own; they go before the library
    // opens, or through the gate.
    load_cursor_shapes();
    set_tray_icon_source(gated_theme_tray_icon);

    // 11. The library; the store thread finishes what it holds before the process ends. While it
    // opens, the engine every window of the program is built by readies the launcher's markup; no
    // window is made before the library is open.
    auto engine = std::make_unique<QQmlEngine>();
    // Every window's file and folder picks reach the built-in browser through this one opener; the
    // recovery window below picks its backup through it too. The browser's windows come from the
    // same engine and go before it.
    install_local_browser_opener(picker::open_local_file_browser);
    picker::install_picker_window_factory(picker::picker_window_factory(*engine));
    ScopeExit drop_browser([] {
        picker::close_local_file_browser();
        picker::install_picker_window_factory(nullptr);
    });
    std::optional<runtime::RuntimeService> service;
    ScopeExit close_store([&service] {
        if (service) runtime::shutdown_runtime_service(*service);
    });
    {
        const unsigned aliases = cli::has_cli_flag(args, "--demo-aliases3") ? 3 : 1;
        auto first = open_runtime_service_while(data_dir, demo_count, aliases, [&] { prepare_launcher_window(*engine); });
        auto opened = open_library(data_dir, demo_count, aliases, std::move(first), static_cast<int>(first_theme));
        if (!opened) return opened.error();
        if (!*opened) return ok_status();  // recovery declined
        service = std::move(**opened);
    }

    // 12.
    if (auto script = parse_test_sync_script_args(args))
        return run_sync_test_script(*script, *service, cli::sync_server_override(args));

    // 13. Second settings read: a damaged file stops here and stays untouched.
    auto loaded = load_settings(data_dir);
    if (!loaded) return loaded.error();
    SharedSettings settings = std::make_shared<AppSettings>(std::move(*loaded));
    if (auto hotkey = cli::find_cli_option_value(args, "--hotkey")) settings->hotkey = *hotkey;
    set_theme_mode(settings->theme);
    publish_settings_flags(*settings);
    if (settings->show_app_icons) MURVALE_TRY(start_icon_type_worker());

    // 14.
    const bool test_mode = is_test_mode(args);
    ui_flags().elevated = platform::is_process_elevated(test_mode);

    configure_sound_cues({nullptr, sound_trace_file(args, [] {
                              const char* v = std::getenv("MURVALE_TEST_SOUND_TRACE");
                              return v ? std::optional<std::string>(v) : std::nullopt;
                          }())});

    // 15. The launcher window, in the engine every window of the program is built by. The window
    // goes before its engine.
    std::unique_ptr<LauncherWindow> launcher_window;
    ScopeExit drop_launcher([&] {
        launcher_window.reset();
        picker::close_local_file_browser();
        engine.reset();
    });
    {
        auto built = new_launcher_window(*engine);
        if (!built) return built.error();
        launcher_window = std::move(*built);
    }
    LauncherWindow* launcher = launcher_window.get();
    QPointer<LauncherWindow> weak_window(launcher);
    QPointer<LauncherLink> weak_launcher(launcher);
    follow_launcher_theme(launcher);
    launcher->set_elevated_notice_visible(ui_flags().elevated && !elevation_notice_dismissed());
    launcher->set_elevated_notice_actions([] { relaunch_guard(); }, [] { dismiss_elevation_notice(); });

    // 16. Position memory.
    auto memory = start_position_worker(data_dir, weak_launcher);
    if (!memory) return memory.error();
    std::shared_ptr<PositionMemory> position_memory = std::move(*memory);
    if (position_memory->load_error) {
        launcher->set_status_text(qs(friendly_error_text(*position_memory->load_error)) + qs(kPositionCentredSuffix));
    }
    quitting_launcher = launcher;
    quitting_memory = position_memory.get();
    set_relaunch_hand_over_hook([weak = std::weak_ptr<PositionMemory>(position_memory)] {
        if (auto memory = weak.lock()) stop_writing_positions(*memory);
    });
    ScopeExit drop_hand_over_hook([] { set_relaunch_hand_over_hook(nullptr); });
    // Root handed back on its own default folder: this is another library than the one just left.
    if (platform::restarted_by_another_user() && !cli::find_cli_option_value(args, "--data-dir"))
        launcher->set_status_text(qs(restarted_on_own_folder_text(data_dir)));

    // 17. The launcher's handlers share one context. They are all installed here: nothing can
    // invoke a callback before the event loop runs, so the later steps' order is kept.
    auto launcher_context = std::make_shared<LauncherContext>(*service);
    launcher_context->settings = settings;
    launcher_context->position = position_memory;
    launcher_context->frame_probe = cli::has_cli_flag(args, "--test-frame-probe");
    wire_review_into_launcher(launcher_context->neighbours, *service);
    // About: one window for the settings, the tray and the manager's More menu.
    launcher_context->neighbours.open_about_window = about_window_opener(*engine);
    install_launcher_handlers(*launcher, launcher_context);
    const ReviewContext review_context = std::make_shared<ReviewContextSlot>();
    launcher_context->neighbours.build_system_commands_batch = [service = *service, review_context, weak_launcher] {
        return integration::build_system_commands_batch(runtime::list_commands(service), review_context,
                                                        weak_launcher.data());
    };
    // The desktop integration window: the launcher, the manager and the settings open it.
    {
        integration::IntegrationWindowServices s;
        // A test run may watch the window's state through a report file: one line, rewritten
        // whole on each change of busy, the welcome mode or the status line.
        std::optional<std::string> report;
        if (test_mode) report = cli::find_cli_option_value(args, "--test-integration-report");
        s.make_window = [qml = engine.get(), report]() -> Result<IntegrationViewHandle> {
            auto made = new_integration_window(*qml);
            if (!made) return made.error();
            if (report) {
                IntegrationWindow* w = made->get();
                auto write = [w, path = *report] {
                    const std::string line = "welcome=" + std::string(w->welcome_mode() ? "1" : "0") +
                                             " busy=" + (w->busy() ? "1" : "0") +
                                             " status=" + w->status_message().toStdString() + "\n";
                    const std::string temp = path + ".tmp";
                    std::error_code ignored;
                    std::filesystem::remove(temp, ignored);
                    (void)platform::replace_file_atomically(temp, path, line);
                };
                w->watch_state(write);
                write();
            }
            return IntegrationViewHandle(std::move(*made));
        };
        std::weak_ptr<LauncherContext> weak_context = launcher_context;
        s.open_import_review_window = [weak_context]() -> Status {
            auto context = weak_context.lock();
            if (!context || !context->neighbours.open_import_review_window) return make_error("此版本还不能导入命令");
            return context->neighbours.open_import_review_window();
        };
        integration::install_integration_window_services(std::move(s));
        launcher_context->neighbours.show_integration_window = [service = *service, data_dir, review_context] {
            return integration::show_integration_window({data_dir, service, review_context, false});
        };
    }
    // The manager goes before the launcher window and the engine that built its window.
    SharedManagerSlot manager_slot =
        make_manager_slot(launcher_context, weak_window, review_context, manager_window_factory(*engine));
    ScopeExit drop_manager([&] { manager_slot.reset(); });
    wire_manager_into_launcher(launcher_context->neighbours, manager_slot);
    // The review's window goes before the manager and the engine that built it.
    install_review_environment(*service, weak_window, manager_slot, engine.get());
    ScopeExit drop_review([] { end_review_session(); });
    // The integration window goes before the engine that built it.
    ScopeExit drop_integration([] {
        integration::reset_integration_slot();
        integration::forget_integration_window_services();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    });
    // The settings window and the update check.
    settings_window_factory_source = &settings_window_factory;
    std::unique_ptr<SettingsController> settings_controller = make_settings_controller(
        launcher_context, weak_window, manager_slot,
        settings_window_factory_source ? settings_window_factory_source(*engine) : SettingsViewFactory{},
        cli::sync_server_override(args));
    ScopeExit drop_settings([&] {
        forget_settings_controller();
        settings_controller.reset();
    });
    wire_settings_into_launcher(launcher_context->neighbours, settings_controller.get(),
                                settings_window_factory_source != nullptr);

    // 18. Sync status and account.
    const std::optional<std::string> server = cli::sync_server_override(args);
    load_sync_status(*service);
    add_sync_subscriber(&refresh_status_line_from_runner);
    // The account window comes from the same engine and goes before it.
    install_account_controller(*service, data_dir, server, account_window_factory(*engine));
    ScopeExit drop_account([] { drop_account_controller(); });

    // 19-21.
    remember_launcher_window(launcher);
    // A test run may watch the hidden launcher's Send To status line through a report file.
    if (test_mode) integration::set_sendto_status_report(cli::find_cli_option_value(args, "--test-sendto-status-report"));
    const integration::SendToContext sendto_context{review_context};
    launcher->on_collect_handover([weak_launcher, sendto_context](const QString& list) {
        integration::receive_sendto_handover(weak_launcher, list, sendto_context);
    });
    install_icon_rows_hook([launcher_context, weak_window] { refresh_rows_after_icons(launcher_context, weak_window); });
    QTimer::singleShot(20, toolkit.get(), [] { drain_icon_results(); });

    // 22. The launcher's event hooks, in their order.
    {
        std::vector<WindowEventHook> hooks;
        hooks.push_back(input_filter_hook(new_input_filter(*launcher, args)));
        hooks.push_back(track_focus_and_hide_minimized(weak_launcher));
        hooks.push_back(fit_launcher_list_to_work_area(weak_launcher));
        hooks.push_back(follow_theme_event());
        hooks.push_back(install_drop_collector(nullptr, [weak_launcher, service = *service](std::vector<std::string> paths) {
            open_dropped_items_review(weak_launcher, service, paths);
        }));
        install_launcher_event_hooks(*launcher, std::move(hooks));
        // Filters installed later run first: the redraw hook sees every event before the list.
        install_repaint_hook(launcher->toolkit_window());
        install_launcher_close_guard(*launcher);
    }

    // 23.
    refresh_launcher_after_library_change(*launcher, *service);

    // 24. The desktop thread: instance window, hotkey, tray.
    DesktopStartOptions desktop_options;
    desktop_options.args = args;
    auto started = start_desktop_thread(weak_launcher, guard.title, data_dir, *settings, desktop_options);
    if (!started) return started.error();
    std::unique_ptr<DesktopHandle> desktop = std::move(*started);
    remember_desktop_context(settings, desktop.get());

    // 25-26.
    auto drop_preview = read_drop_preview_manifest(args);
    if (!drop_preview) return drop_preview.error();
    if (!cli::has_cli_flag(args, "--hidden")) (void)launcher->show_window();

    // 27. A Send To start that found no running instance.
    if (*sendto) {
        QTimer::singleShot(0, toolkit.get(), [weak_launcher, items = **sendto, sendto_context] {
            integration::start_sendto_check(weak_launcher, items, sendto_context);
        });
    }

    // 28.
    if (*drop_preview) {
        auto options = cli::parse_drop_preview_options(args);
        if (!options) return options.error();
        if (options->target_is_manager) MURVALE_TRY(open_manager_for_drop_target(manager_slot));
        QTimer::singleShot(static_cast<int>(options->delay.count()), toolkit.get(),
                           [weak_launcher, service = *service, paths = **drop_preview,
                            to_manager = options->target_is_manager, review_context] {
                               deliver_drop_preview(weak_launcher, service, paths, to_manager, review_context);
                           });
    }

    // 29-31.
    if (should_open_onboarding(demo_count, onboarding, args))
        QTimer::singleShot(80, toolkit.get(), [weak_launcher, opening = integration::IntegrationOpening{data_dir, *service, review_context, true}] {
            integration::show_welcome_integration_window(weak_launcher, opening);
        });
    start_sync_runner_if_enabled(*service, data_dir, server);
    schedule_auto_update_check(settings->auto_check_updates, settings->last_update_check_ms, test_mode, *service);

    // 32. The built-in GUI test. Its failure text is reported once the loop has ended, as the
    // program's only error.
    std::optional<std::string> smoke_failure;
    QObject smoke_owner;  // its timer and the test go before the manager slot and the windows
    std::shared_ptr<SmokeTest> smoke_test;
    if (auto report = cli::find_cli_option_value(args, "--ui-smoke-report")) {
        SmokeTestSetup setup(*service);
        setup.report_path = *report;
        setup.data_dir = data_dir;
        setup.launcher = weak_window;
        setup.manager = manager_slot;
        if (auto fixture = cli::find_cli_option_value(args, "--launch-fixture")) setup.launch_fixture = *fixture;
        smoke_test = start_smoke_test(std::move(setup), &smoke_owner, [&smoke_failure](std::optional<std::string> failure) {
            smoke_failure = std::move(failure);
            QCoreApplication::quit();
        });
    }

    // 33.
    const int loop_result = quit_requested ? 0 : QApplication::exec();

    // 34. Shut-down, in this order.
    quitting_launcher = nullptr;
    quitting_memory = nullptr;
    forget_desktop_context();
    stop_desktop_thread(*desktop);
    stop_position_worker(*position_memory);
    shutdown_sync_runner();
    if (loop_result != 0) return make_error("界面事件循环异常结束（代码 " + std::to_string(loop_result) + "）");
    forget_about_window();
    forget_settings_controller();
    settings_controller.reset();
    // The About window goes now, before the engine that built it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    desktop.reset();
    // The review's and the account's windows before the engine that built them.
    end_review_session();
    drop_account_controller();
    // The icon hook and the handlers hold the last references to the context.
    install_icon_rows_hook(nullptr);
    position_memory.reset();
    launcher_context.reset();
    launcher = nullptr;
    picker::close_local_file_browser();
    launcher_window.reset();
    engine.reset();
    settings.reset();
    runtime::shutdown_runtime_service(*service);
    service.reset();
    guard.lock.release();
    // A failed smoke test ends the run with its text, after the same orderly shut-down.
    if (smoke_failure) return make_error(*smoke_failure);
    return ok_status();
}

int program_main(int argc, char** argv) {
    install_termination_signal_handlers();
    platform::claim_take_over_report();
    const cli::Args args(argv, argv + argc);
    hold_restart_for_testing(args);
    std::unique_ptr<QApplication> toolkit;
    const Status result = run_startup(argc, argv, toolkit);
    // The dialog helper and temporary sync components whose owners still wait for them.
    platform::end_every_piped_child();
    if (result) return 0;
    // A restart that did not take over: the instance waiting for it shows the reason and runs on.
    if (platform::report_take_over_failure(result.message())) {
        std::fprintf(stderr, "%s\n", result.message().c_str());
        return 1;
    }
    // The toolkit stays until the error has been shown.
    return report_startup_error(args, result.message());
}

}  // namespace murvale::app
