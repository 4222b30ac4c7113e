// The manager's edit form in the real window (offscreen) with the real controller over a generated
// library in murvale.db: a row click to the new draft laid out and painted, and one character typed
// into the alias field to the badge and the alias hint updated.
//
//   manager_edit_form_bench [--benchmark_repetitions=5 ...]
//
// Limits the form is held to: 8 ms (median) for a row click at 10,000 and 50,000 commands, 2 ms
// for a typed character.

#include "manager/manager_controller.h"
#include "manager/manager_window.h"
#include "murvale/runtime/service.h"
#include "services/ui_state.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

Q_IMPORT_QML_PLUGIN(MurvalePlugin)

namespace {

using namespace murvale;

struct Library {
    std::filesystem::path dir;
    std::optional<runtime::RuntimeService> service;
};

std::map<std::uint64_t, std::unique_ptr<Library>>& libraries() {
    static std::map<std::uint64_t, std::unique_ptr<Library>> all;
    return all;
}

Library& library(std::uint64_t count) {
    auto& slot = libraries()[count];
    if (!slot) {
        slot = std::make_unique<Library>();
        std::string tmpl = (std::filesystem::temp_directory_path() / "murvale-edit-form-bench-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) std::exit(1);
        slot->dir = tmpl;
        auto service = runtime::open_runtime_service(slot->dir, count, 3);
        if (!service.ok()) {
            std::fprintf(stderr, "manager_edit_form_bench: %s\n", service.message().c_str());
            std::exit(1);
        }
        slot->service.emplace(std::move(*service));
    }
    return *slot;
}

QQmlEngine& engine() {
    static QQmlEngine e;
    return e;
}

struct Manager {
    explicit Manager(std::uint64_t count) {
        auto env = std::make_shared<app::ManagerEnvironment>(*library(count).service);
        env->make_view = app::manager_window_factory(engine());
        env->show_app_icons = [] { return false; };
        slot = std::make_shared<app::ManagerSlot>(env);
        if (!app::open_command_manager(slot, std::nullopt).ok()) std::exit(1);
        window()->resize(1180, 760);
        window()->show();
        if (!QTest::qWaitForWindowExposed(window())) std::exit(1);
        frame();
    }
    ~Manager() {
        if (auto* open = slot->peek()) (void)open->window->hide_window();
    }
    app::ManagerWindow& view() { return static_cast<app::ManagerWindow&>(*slot->peek()->window); }
    QQuickWindow* window() { return view().quick_window(); }
    // Polishes, lays out and paints the whole window once.
    void frame() { (void)window()->grabWindow(); }
    QQuickItem* find(const QString& name) {
        std::function<QQuickItem*(QQuickItem*)> walk = [&](QQuickItem* at) -> QQuickItem* {
            for (QQuickItem* child : at->childItems()) {
                if (child->objectName() == name && child->isVisible()) return child;
                if (QQuickItem* found = walk(child)) return found;
            }
            return nullptr;
        };
        return walk(window()->contentItem());
    }
    app::SharedManagerSlot slot;
};

void BM_row_click_to_painted_draft(benchmark::State& state) {
    Manager manager(static_cast<std::uint64_t>(state.range(0)));
    int row = 0;
    for (auto _ : state) {
        manager.view().invoke_row_clicked(row);
        QCoreApplication::processEvents();
        manager.frame();
        row = (row + 1) % 8;
    }
}
BENCHMARK(BM_row_click_to_painted_draft)
    ->Arg(10000)
    ->Arg(50000)
    ->ArgName("commands")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_alias_keystroke_to_badge_and_hint(benchmark::State& state) {
    Manager manager(10000);
    manager.view().invoke_row_clicked(0);
    manager.frame();
    QQuickItem* alias = manager.find(QStringLiteral("manager.edit.alias"));
    if (!alias) std::exit(1);
    alias->forceActiveFocus();
    alias->setProperty("cursorPosition", 1);  // inside the alias: a space there is not trimmed
    // A space, then a letter: the hint comes and goes, the badge follows the draft.
    bool space = true;
    for (auto _ : state) {
        QTest::keyClick(manager.window(), space ? Qt::Key_Space : Qt::Key_Backspace);
        QCoreApplication::processEvents();
        space = !space;
    }
    state.counters["dirty"] = manager.view().dirty() ? 1 : 0;
}
BENCHMARK(BM_alias_keystroke_to_badge_and_hint)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    app::reset_ui_state();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (auto& [count, lib] : libraries()) {
        runtime::shutdown_runtime_service(*lib->service);
        std::error_code ec;
        std::filesystem::remove_all(lib->dir, ec);
    }
    return 0;
}
