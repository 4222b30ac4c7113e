// Reading import files into a review batch: a 10,000-line ALTRun list (goal: at most 200 ms)
// and a 50,000-command native export (goal: at most 500 ms), each from a file on disk, against
// a library of 2,000 commands, up to the built batch.

#include "murvale/core/export_document.h"
#include "murvale/runtime/import_review.h"
#include "murvale/runtime/import_source.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

using namespace murvale;
using namespace murvale::import;

// The folder is made on the first call and shared by every later one, so the benchmarks write side
// by side and main removes everything at once.
std::filesystem::path bench_dir() {
    static const std::filesystem::path dir = [] {
        std::string tmpl = (std::filesystem::temp_directory_path() / "murvale-import-bench-XXXXXX").string();
        return std::filesystem::path(::mkdtemp(tmpl.data()));
    }();
    return dir;
}

void write(const std::filesystem::path& p, const std::string& bytes) {
    // The library may call a benchmark function several times while it settles the iteration
    // count, so each write replaces the file instead of adding to it.
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << bytes;
}

// Aliases run from lib0 upwards and ids from 1, so no two commands share either. The legacy list
// reuses some of these aliases on purpose of its fourth line shape.
std::vector<Command> library(std::size_t n) {
    std::vector<Command> out;
    for (std::size_t i = 0; i < n; ++i) {
        Command c;
        c.id = static_cast<std::int64_t>(i + 1);
        c.revision = 1;
        c.alias = "lib" + std::to_string(i);
        c.extra_aliases = {"l" + std::to_string(i)};
        c.title = "库命令 " + std::to_string(i);
        c.target = "C:\\Apps\\lib" + std::to_string(i) + ".exe";
        out.push_back(std::move(c));
    }
    return out;
}

// Old and new formats, unquoted paths with spaces, quoted arguments and a few refused lines.
std::string legacy_list(std::size_t lines) {
    std::string out;
    for (std::size_t i = 0; i < lines; ++i) {
        const std::string n = std::to_string(i);
        switch (i % 5) {
            case 0: out += "app" + n + ",应用程序 " + n + ",C:\\Program Files\\App " + n + "\\app.exe --profile " + n + "\r\n"; break;
            case 1: out += "F" + n + "||tool" + n + "|工具 " + n + "|\"C:\\Tools\\tool " + n + ".exe\" \"a b\" c\r\n"; break;
            case 2: out += "doc" + n + "，文档 " + n + "，D:\\Docs\\report" + n + ".docx\r\n"; break;
            case 3: out += "lib" + n + ",库命令,notepad.exe readme" + n + ".txt\r\n"; break;
            default: out += "web" + n + ",网站,https://example.invalid/" + n + "?q=%s&p=%P\r\n"; break;
        }
    }
    return out;
}

std::string export_document(std::size_t n) {
    std::vector<Command> cmds;
    cmds.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        Command c;
        c.id = static_cast<std::int64_t>(i + 1);
        c.revision = 3;
        c.alias = "cmd" + std::to_string(i);
        c.extra_aliases = {"c" + std::to_string(i), "快捷" + std::to_string(i)};
        c.category = "分类 " + std::to_string(i % 20);
        c.title = "示例命令 " + std::to_string(i);
        c.target = "C:\\Program Files\\Example\\app" + std::to_string(i) + ".exe";
        // Every third command carries arguments, a folder and an environment, 16,667 of 50,000;
        // the others keep the default kind.
        if (i % 3 == 0) {
            c.kind = CommandKind::program;
            c.args = {"--id", std::to_string(i)};
            c.working_dir = "C:\\Work";
            c.env = {{"MODE", "fast"}};
        }
        cmds.push_back(std::move(c));
    }
    return *write_export_document(cmds);
}

// The timed loop of both whole-path benchmarks: each iteration reads the file again, builds the
// preview against the library and turns it into a batch. The library is built once, outside the
// clock.
void read_into_batch(benchmark::State& state, const std::filesystem::path& file, std::size_t expected) {
    const std::vector<Command> snapshot = library(2000);
    const std::filesystem::path live = bench_dir() / "data" / "murvale.db";
    for (auto _ : state) {
        auto preview = read_import_source(file, live, snapshot, false);
        if (!preview.ok()) {
            // SkipWithError only marks the run as failed; the return is what leaves the loop.
            state.SkipWithError(preview.message().c_str());
            return;
        }
        // Drafts and snapshot are separate members of a preview that is not used again, so both
        // can be moved out in one call, whichever argument is evaluated first.
        ReviewBatch batch = build_review_batch(0, review_candidates_from_preview(std::move(preview->drafts)),
                                               std::move(preview->snapshot), false);
        // Every input line or command must end up as a row, refused ones included; a reader that
        // dropped some would otherwise look faster.
        if (batch.rows.size() != expected) {
            state.SkipWithError("unexpected row count");
            return;
        }
        benchmark::DoNotOptimize(batch);
        // The batch lives on under review; taking it apart is not part of reading.
        state.PauseTiming();
        // Assigning an empty batch frees the rows while the clock is stopped, leaving almost
        // nothing for the destructor at the end of the iteration.
        batch = ReviewBatch{};
        state.ResumeTiming();
    }
}

void BM_LegacyListToBatch(benchmark::State& state) {
    // The file is generated and written before the loop starts, so none of that is timed.
    const auto file = bench_dir() / "ShortCutList.txt";
    write(file, legacy_list(10000));
    read_into_batch(state, file, 10000);
}
// Iterations go on until about two seconds are measured: at the goal of 200 ms that is some ten
// readings.
BENCHMARK(BM_LegacyListToBatch)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ExportToBatch(benchmark::State& state) {
    const auto file = bench_dir() / "commands.json";
    write(file, export_document(50000));
    read_into_batch(state, file, 50000);
}
BENCHMARK(BM_ExportToBatch)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The stages of the export path, to see where the time goes.
void BM_ExportStageParse(benchmark::State& state) {
    // The document is already in memory, so this figure holds no disk time.
    const std::string doc = export_document(50000);
    for (auto _ : state) benchmark::DoNotOptimize(parse_native_export(doc));
}
BENCHMARK(BM_ExportStageParse)->Unit(benchmark::kMillisecond);

// The document reader alone, and the checked reader it falls back on for anything unusual.
void BM_ExportReader(benchmark::State& state) {
    const std::string doc = export_document(50000);
    for (auto _ : state) benchmark::DoNotOptimize(deserialize_export_document(doc));
}
BENCHMARK(BM_ExportReader)->Unit(benchmark::kMillisecond);

void BM_ExportReaderChecked(benchmark::State& state) {
    const std::string doc = export_document(50000);
    // Calls the checked reader directly, because an ordinary document need not reach it through
    // the usual entry.
    for (auto _ : state) benchmark::DoNotOptimize(export_reader::read_checked(doc));
}
BENCHMARK(BM_ExportReaderChecked)->Unit(benchmark::kMillisecond);

void BM_ExportStagePreview(benchmark::State& state) {
    auto parsed = parse_native_export(export_document(50000));
    const std::vector<Command> snapshot = library(2000);
    // Turning the commands into drafts happens inside the loop, so its time is part of this
    // figure.
    for (auto _ : state)
        benchmark::DoNotOptimize(build_import_preview("x.json", false, drafts_from_commands(parsed->commands), snapshot, "k", "e"));
}
BENCHMARK(BM_ExportStagePreview)->Unit(benchmark::kMillisecond);

void BM_ExportStageBatch(benchmark::State& state) {
    auto parsed = parse_native_export(export_document(50000));
    const std::vector<Command> snapshot = library(2000);
    auto preview = build_import_preview("x.json", false, drafts_from_commands(parsed->commands), snapshot, "k", "e");
    // The drafts are not moved, since the next iteration needs them again. The batch is also
    // destroyed with the clock running, unlike in read_into_batch, so the stages need not add up
    // to the whole path.
    for (auto _ : state)
        benchmark::DoNotOptimize(build_review_batch(0, review_candidates_from_preview(preview.drafts), snapshot, false));
}
BENCHMARK(BM_ExportStageBatch)->Unit(benchmark::kMillisecond);

// One click in the review window: every action recomputes the whole 50,000-row batch.
void BM_ReviewToggleRow50k(benchmark::State& state) {
    auto parsed = parse_native_export(export_document(50000));
    const std::vector<Command> snapshot = library(2000);
    auto preview = build_import_preview("x.json", false, drafts_from_commands(parsed->commands), snapshot, "k", "e");
    ReviewBatch batch = build_review_batch(0, review_candidates_from_preview(preview.drafts), snapshot, false);
    bool checked = false;
    for (auto _ : state) {
        // The same batch is changed in place throughout; flipping the value makes each call after
        // the first ask for the opposite of the one before.
        set_row_checked(batch, 17, checked);
        checked = !checked;
    }
}
BENCHMARK(BM_ReviewToggleRow50k)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Initialize takes the library's own flags out of argv and must run before the benchmarks do.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Must come after the last benchmark. If a filter left out those that write files, this call
    // makes the folder and removes it again.
    std::filesystem::remove_all(bench_dir());
    return 0;
}
