// One user action on a 50,000-row import review, from the window's callback to the properties and
// rows written into the recording fake of the window: a row's tick, a row's handling choice, and
// a search keystroke. The library holds 1,000 commands, so one row in fifty clashes.
//
//   review_rows_bench [--benchmark_repetitions=5 ...]
//
// Goal: at most 20 ms median per action.

#include "fake_review_view.h"
#include "murvale/core/command_rules.h"
#include "murvale/runtime/service.h"
#include "review/review_session.h"
#include "services/ui_state.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QtQml/QQmlExtensionPlugin>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

Q_IMPORT_QML_PLUGIN(MurvalePlugin)

namespace {

using namespace murvale;

constexpr int kRows = 50000;

struct Review {
    Review() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "murvale-review-bench-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) std::exit(1);
        dir = tmpl;
        auto opened = runtime::open_runtime_service(dir, 1000, 1);
        if (!opened.ok()) {
            std::fprintf(stderr, "review_rows_bench: %s\n", opened.message().c_str());
            std::exit(1);
        }
        service.emplace(std::move(*opened));
        auto env = std::make_shared<app::ReviewEnvironment>();
        env->make_window = [this]() -> Result<std::unique_ptr<app::ReviewView>> {
            auto v = std::make_unique<app::testing::FakeReviewView>();
            view = v.get();
            return std::unique_ptr<app::ReviewView>(std::move(v));
        };
        app::set_review_environment(env);
        // Every fiftieth candidate takes the alias of a library command.
        const auto library = runtime::list_commands(*service);
        std::vector<import::ReviewCandidate> candidates;
        candidates.reserve(kRows);
        for (int i = 0; i < kRows; ++i) {
            import::ReviewCandidate c;
            c.source = "第 " + std::to_string(i + 1) + " 条";
            const std::string alias = i % 50 == 0 ? library[static_cast<std::size_t>(i / 50) % library.size()].alias
                                                  : "import" + std::to_string(i);
            c.command = new_command(alias, "导入的命令 " + std::to_string(i) + " Tool", "/opt/tools/tool" + std::to_string(i));
            candidates.push_back(std::move(c));
        }
        auto batch = import::build_review_batch(0, std::move(candidates), library, false);
        if (!app::open_import_review_window(std::move(batch), std::nullopt, *service, true).ok()) std::exit(1);
    }
    ~Review() {
        app::release_review_session();
        app::set_review_environment(nullptr);
        runtime::shutdown_runtime_service(*service);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::filesystem::path dir;
    std::optional<runtime::RuntimeService> service;
    app::testing::FakeReviewView* view = nullptr;
};

std::unique_ptr<Review>& review_slot() {
    static std::unique_ptr<Review> r;
    return r;
}

Review& review() {
    if (!review_slot()) review_slot() = std::make_unique<Review>();
    return *review_slot();
}

void BM_tick_one_row(benchmark::State& state) {
    auto& r = review();
    bool checked = false;
    for (auto _ : state) {
        r.view->invoke_row_checked(25001, checked);
        checked = !checked;
    }
    state.counters["rows"] = r.view->all_count();
}
BENCHMARK(BM_tick_one_row)->Unit(benchmark::kMillisecond)->UseRealTime();

// Row 25000 clashes with a library command: skip alternates with overwrite (range 2) or keep
// both (range 3), which looks for a free "{alias}-{n}" among every alias in use.
void BM_choose_one_row(benchmark::State& state) {
    auto& r = review();
    const int other = static_cast<int>(state.range(0));
    int choice = 1;
    for (auto _ : state) {
        r.view->invoke_row_choice_changed(25000, choice);
        choice = choice == 1 ? other : 1;
    }
    r.view->invoke_row_choice_changed(25000, 1);
}
BENCHMARK(BM_choose_one_row)->Arg(2)->Arg(3)->ArgName("choice")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_search_keystroke(benchmark::State& state) {
    auto& r = review();
    const QString texts[] = {QStringLiteral("tool1"), QStringLiteral("tool12"), QStringLiteral("tool1")};
    std::size_t i = 0;
    for (auto _ : state) {
        r.view->invoke_search_changed(texts[i % 3]);
        ++i;
    }
    r.view->invoke_search_changed(QString());
}
BENCHMARK(BM_search_keystroke)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    app::reset_ui_state();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    review_slot().reset();  // the review's window before the application
    return 0;
}
