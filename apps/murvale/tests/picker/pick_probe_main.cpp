// Runs one file or folder pick the way a window of the program does and prints its outcome.
//
//   murvale-pick-probe --mode system|built_in --kind open|save|folder [--dialog-title T] [--start PATH]
//                      [--filter "name|patterns|name|patterns"] [--helper PATH] [--cwd DIR]
//                      [--report FILE] [--trace FILE]
//
// Shows a small owner window first; once it is exposed (or after two seconds offscreen) writes
// "ready <monotonic ns>" to fd 3 when that is open, then asks for the pick. The outcome is one
// line on standard output and, with --report, in FILE (renamed into place): "chosen\t<path>",
// "cancelled", "failed\t<text>", "refused\t<text>" (the pick did not start), or "gone" (the
// picking side ended without an answer). With --trace, each status line of the built-in browser is
// appended to FILE as it appears, so a test can wait for a listing before its next key.

#include "murvale/core/cli.h"
#include "murvale/core/settings.h"
#include "picker/local_browser.h"
#include "picker/picker_window.h"
#include "services/dialog_client.h"
#include "services/file_choice.h"
#include "services/ui_state.h"

#include <QApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QWindow>
#include <QtQml/QQmlExtensionPlugin>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

Q_IMPORT_QML_PLUGIN(MurvalePlugin)

namespace {

using namespace murvale;
using namespace murvale::app;

std::string option(int argc, char** argv, const std::string& name, const std::string& fallback = {}) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (argv[i] == name) return argv[i + 1];
    }
    return fallback;
}

// "a|b|c|d" → "a\0b\0c\0d\0\0"
std::string filter_text(const std::string& spec) {
    std::string out;
    std::size_t pos = 0;
    while (pos <= spec.size()) {
        std::size_t end = spec.find('|', pos);
        if (end == std::string::npos) end = spec.size();
        out.append(spec, pos, end - pos);
        out.push_back('\0');
        pos = end + 1;
    }
    out.push_back('\0');
    return out;
}

void report(const std::string& file, const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    if (file.empty()) return;
    const std::string temp = file + ".part";
    std::ofstream(temp) << line << "\n";
    std::filesystem::rename(temp, file);
}

std::string outcome_line(const PickOutcome& o) {
    switch (o.kind) {
        case PickOutcome::Kind::chosen: return "chosen\t" + o.text;
        case PickOutcome::Kind::cancelled: return "cancelled";
        case PickOutcome::Kind::failed: return "failed\t" + o.text;
    }
    return "failed";
}

}  // namespace

int main(int argc, char** argv) {
    const std::string cwd = option(argc, argv, "--cwd");
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) return 2;
    // Looked at before the toolkit opens its own descriptors.
    const bool ready_pipe = ::fcntl(3, F_GETFD) != -1;
    QApplication app(argc, argv);
    const std::string mode = option(argc, argv, "--mode", "system");
    const std::string kind = option(argc, argv, "--kind", "open");
    const std::string title = option(argc, argv, "--dialog-title", "选择命令目标");
    const std::string start = option(argc, argv, "--start");
    const std::string filter = filter_text(option(argc, argv, "--filter", "所有文件|*.*|程序与快捷方式|*.exe;*.com;*.bat;*.cmd;*.lnk"));
    const std::string report_file = option(argc, argv, "--report");
    if (const std::string helper = option(argc, argv, "--helper"); !helper.empty()) {
        set_dialog_helper_locator([helper]() -> Result<std::string> { return helper; });
    }
    publish_file_picker_mode(mode == "system" ? FilePickerMode::system : FilePickerMode::built_in);
    // The built-in way opens the program's own browser window, built by an engine of its own.
    QQmlEngine engine;
    install_local_browser_opener(picker::open_local_file_browser);
    const std::string trace_file = option(argc, argv, "--trace");
    using PickerWindowWeak = std::weak_ptr<picker::PickerWindow>;
    picker::install_picker_window_factory([&engine, trace_file]() -> Result<std::shared_ptr<picker::PickerView>> {
        auto made = picker::new_picker_window(engine);
        if (!made) return made.error();
        std::shared_ptr<picker::PickerWindow> window = std::move(*made);
        if (!trace_file.empty()) {
            PickerWindowWeak weak = window;
            window->watch_status_text([weak, trace_file] {
                if (auto w = weak.lock()) std::ofstream(trace_file, std::ios::app) << w->status_text() << "\n";
            });
            // Where the keyboard focus is, by the id of the control holding it.
            QQuickWindow* quick = window->quick_window();
            QObject::connect(quick, &QQuickWindow::activeFocusItemChanged, quick, [quick, trace_file] {
                QQuickItem* f = quick->activeFocusItem();
                while (f && !f->objectName().startsWith(QLatin1String("picker."))) f = f->parentItem();
                std::ofstream(trace_file, std::ios::app) << "focus " << (f ? f->objectName().toStdString() : "-") << "\n";
            });
        }
        return std::shared_ptr<picker::PickerView>(window);
    });

    QWindow owner;
    owner.setTitle(QStringLiteral("murvale-pick-owner"));
    owner.resize(240, 120);
    owner.show();

    std::shared_ptr<PendingPick> pending;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        std::optional<PickOutcome> out;
        const ReplyPoll state = pending->poll(out);
        if (state == ReplyPoll::pending) return;
        poll.stop();
        report(report_file, state == ReplyPoll::ready && out ? outcome_line(*out) : "gone");
        // The helper's exit is awaited too, as the program would before quitting.
        QTimer* wait = new QTimer(&app);
        QObject::connect(wait, &QTimer::timeout, [] {
            if (!dialog_helper_busy().load()) QApplication::quit();
        });
        wait->start(5);
    });

    auto begin = [&] {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        const std::string ready = "ready " + std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()) + "\n";
        if (ready_pipe) {
            (void)::write(3, ready.data(), ready.size());
            ::close(3);
        }
        Result<PendingPick> pick = kind == "folder" ? choose_discovery_folder(&owner)
                                   : kind == "save" ? choose_save_file(&owner, title, start, filter)
                                                    : choose_file(&owner, title, filter, start);
        if (!pick.ok()) {
            report(report_file, "refused\t" + pick.message());
            QApplication::quit();
            return;
        }
        pending = std::make_shared<PendingPick>(std::move(*pick));
        poll.start(10);
    };
    QTimer wait_exposed;
    int waited = 0;
    QObject::connect(&wait_exposed, &QTimer::timeout, [&] {
        if (!owner.isExposed() && ++waited < 400) return;
        wait_exposed.stop();
        begin();
    });
    wait_exposed.start(5);
    app.exec();
    picker::close_local_file_browser();
    return 0;
}
