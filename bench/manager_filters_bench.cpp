// The command manager's list recomputation (categories, counts, search, filters, the row model)
// over a generated library in murvale.db, against the recording fake of its window; and one check
// box change, which replaces one row in place.
//
//   manager_filters_bench [--benchmark_repetitions=5 ...]
//
// Limits the manager is held to: 16 ms (10,000 commands) and 80 ms (50,000) for a recomputation,
// 1 ms for a check box at 50,000.

#include "fake_manager_view.h"
#include "manager/manager_controller.h"
#include "murvale/runtime/service.h"
#include "services/ui_state.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QtQml/QQmlExtensionPlugin>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

// One generated library per size, kept for the whole run.
Library& library(std::uint64_t count) {
    auto& slot = libraries()[count];
    if (!slot) {
        slot = std::make_unique<Library>();
        std::string tmpl = (std::filesystem::temp_directory_path() / "murvale-manager-bench-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) std::exit(1);
        slot->dir = tmpl;
        // Three aliases and twenty categories per generated command.
        auto service = runtime::open_runtime_service(slot->dir, count, 3);
        if (!service.ok()) {
            std::fprintf(stderr, "manager_filters_bench: %s\n", service.message().c_str());
            std::exit(1);
        }
        slot->service.emplace(std::move(*service));
    }
    return *slot;
}

struct Manager {
    explicit Manager(std::uint64_t count) {
        auto env = std::make_shared<app::ManagerEnvironment>(*library(count).service);
        env->make_view = []() -> Result<std::unique_ptr<app::ManagerView>> {
            return std::unique_ptr<app::ManagerView>(std::make_unique<app::testing::FakeManagerView>());
        };
        env->show_app_icons = [] { return false; };
        slot = std::make_shared<app::ManagerSlot>(env);
        if (!app::open_command_manager(slot, std::nullopt).ok()) std::exit(1);
    }
    app::ManagerView& view() { return *slot->peek()->window; }
    app::SharedManagerSlot slot;
};

void BM_apply_manager_filters(benchmark::State& state) {
    const auto count = static_cast<std::uint64_t>(state.range(0));
    Manager manager(count);
    manager.view().set_search_text(state.range(1) ? QStringLiteral("ap") : QString());
    for (auto _ : state) manager.view().invoke_filter_changed(manager.view().search_text());
    state.counters["rows"] = static_cast<double>(manager.slot->peek()->visible_commands.size());
}
BENCHMARK(BM_apply_manager_filters)
    ->ArgsProduct({{10000, 50000}, {0, 1}})
    ->ArgNames({"commands", "query"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_check_one_row(benchmark::State& state) {
    Manager manager(static_cast<std::uint64_t>(state.range(0)));
    manager.view().invoke_toggle_batch_mode();
    bool checked = true;
    for (auto _ : state) {
        manager.view().invoke_row_checked(25000, checked);
        checked = !checked;
    }
}
BENCHMARK(BM_check_one_row)->Arg(50000)->ArgName("commands")->Unit(benchmark::kMicrosecond)->UseRealTime();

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
