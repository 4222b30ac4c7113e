// Ranking and index building over generated libraries: one shaped like a user's (Latin and
// Chinese titles, one or three aliases per command, some launch history) and the uniform
// library that `--demo N` seeds. Besides the sequential build: the start-up build on the
// machine's cores followed by the first ranking, and, when fzf is installed, `fzf --filter` over
// the same 100,000 commands (one line each: alias, title, target) as the reference it is held to
// (at most half of it), printed at the end when RANK_BENCH_FZF is set.
//
//   [RANK_BENCH_FZF=1] rank_bench [--benchmark_filter=...] [--benchmark_repetitions=5 --benchmark_report_aggregates_only]

#include "murvale/core/command_rules.h"
#include "murvale/core/index_entry.h"
#include "murvale/core/match.h"
#include "murvale/runtime/command_index.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <tuple>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using namespace murvale;

// A fixed "now" in milliseconds, used both to date the generated launches and to rank them, so
// that recency weighs the same on every run.
constexpr std::int64_t kNow = 1'700'000'000'000;

// The Latin queries in main depend on this list: "vis" and "visual" hit "Visual". Changing, adding
// or reordering words alters the generated libraries and makes figures incomparable with earlier
// ones.
const char* const kLatinWords[] = {
    "Visual", "Studio", "Code", "Google", "Chrome", "Firefox", "Notepad", "Terminal", "Power", "Shell",
    "Adobe", "Photoshop", "Office", "Word", "Excel", "Outlook", "Team", "Viewer", "Player", "Music",
    "Editor", "Manager", "Explorer", "Remote", "Desktop", "Calculator", "Paint", "Steam", "Docker", "Python",
    "Node", "Git", "Bash", "Zoom", "Slack", "Spotify", "Blender", "Unity", "Maven", "Gradle",
    "Kit", "Tool", "Server", "Client", "Backup", "Sync", "Monitor", "Recorder", "Reader", "Launcher",
};

// Joined without spaces, these words serve the pinyin queries: "weixin" spells 微信, and "wxy" fits
// the initials of a title such as 微信音乐 (wei xin yin yue).
const char* const kChineseWords[] = {
    "微信", "音乐", "计算器", "记事本", "资源", "管理器", "浏览器", "设置", "控制", "面板",
    "腾讯", "会议", "网盘", "输入法", "截图", "录屏", "翻译", "词典", "地图", "相册",
    "视频", "播放器", "下载", "工具", "助手", "文档", "表格", "演示", "邮件", "日历",
    "天气", "新闻", "阅读", "笔记", "画图", "远程", "桌面", "终端", "开发", "系统",
    "长城", "行政", "重庆", "银行", "快递", "购物", "外卖", "地铁", "健康", "学习",
};

// The two vectors run in parallel: `usage[i]` belongs to `commands[i]`, and `build_index` pairs
// them by position. Both must grow together.
struct Library {
    std::vector<Command> commands;
    std::vector<CommandUsage> usage;
};

// The seed comes from the arguments alone (100,000 commands with 3 aliases give 700,003), so each
// call with the same arguments produces the same library. The order of the random draws is part of
// that: an extra draw changes everything after it.
Library make_library(std::size_t count, int aliases_per_command) {
    std::mt19937 rng(static_cast<std::uint32_t>(count * 7 + static_cast<std::size_t>(aliases_per_command)));
    std::uniform_int_distribution<std::size_t> latin(0, std::size(kLatinWords) - 1);
    std::uniform_int_distribution<std::size_t> chinese(0, std::size(kChineseWords) - 1);
    std::uniform_int_distribution<int> words(1, 3);
    Library lib;
    lib.commands.reserve(count);
    lib.usage.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        char number[24];
        // Five digits are enough for 100,000 commands, whose indexes end at 99999; index 42
        // becomes "00042". The number is what keeps titles and aliases distinct when the words
        // repeat.
        std::snprintf(number, sizeof number, "%05zu", i);
        std::string name;
        const bool is_chinese = i % 2 == 1;
        // One to three words, Latin ones separated by spaces. Words may repeat within a name.
        for (int w = words(rng); w > 0; --w) {
            if (is_chinese) {
                name += kChineseWords[chinese(rng)];
            } else {
                if (!name.empty()) name += ' ';
                name += kLatinWords[latin(rng)];
            }
        }
        const std::string title = name + " " + number;
        // Aliases as users make them: the proposal from the name, unique through the number.
        const std::string alias = suggest_alias_from_title(name) + number;
        Command c = new_command(alias, title, is_chinese ? "C:\\Program Files\\App\\app.exe" : "https://example.com/" + alias);
        // Ids start at 1, and `build_and_rank` uses them as keys for the usage rows.
        c.id = static_cast<std::int64_t>(i + 1);
        // Only the value 3 adds aliases; any other leaves a command with the one it has. Command
        // 42 gets 快捷00042 and go00042, and falls in category 2 of the twenty.
        if (aliases_per_command == 3) {
            c.extra_aliases = {std::string("快捷") + number, std::string("go") + number};
            c.category = "示例分类 " + std::to_string(i % 20);
        }
        // Every fiftieth command, from the first on, is disabled: 2,000 of 100,000.
        c.enabled = i % 50 != 0;
        lib.commands.push_back(std::move(c));
        // One command in seven has a history, with 0 to 199 launches. The time beside it is drawn
        // for every command, launched or not, and lies up to 3,000,000,000 ms (about 35 days)
        // before `kNow`.
        const std::uint64_t launches = i % 7 == 0 ? rng() % 200 : 0;
        lib.usage.push_back(CommandUsage{launches, kNow - static_cast<std::int64_t>(rng() % 3'000'000'000ULL)});
    }
    return lib;
}

// The library that `--demo N` seeds: every command alike, so nearly every query ties.
Library make_demo_library(std::size_t count, int aliases_per_command) {
    Library lib;
    for (std::size_t i = 0; i < count; ++i) {
        char number[24];
        std::snprintf(number, sizeof number, "%05zu", i);
        // The first three commands have names of their own. From index 3 on only the number
        // differs, as in app00003 with the title 示例应用 00003.
        Command c = i == 0   ? new_command("calc", "计算器", "calc.exe")
                    : i == 1 ? new_command("note", "记事本", "notepad.exe")
                    : i == 2 ? new_command("explorer", "资源管理器", "explorer.exe")
                             : new_command(std::string("app") + number, std::string("示例应用 ") + number, "notepad.exe");
        c.id = static_cast<std::int64_t>(i + 1);
        if (aliases_per_command == 3) {
            c.extra_aliases = {std::string("快捷") + number, std::string("go") + number};
            c.category = "示例分类 " + std::to_string(i % 20);
        }
        lib.commands.push_back(std::move(c));
        // An empty usage row keeps the vectors parallel and leaves launch history out of the
        // ranking.
        lib.usage.push_back(CommandUsage{});
    }
    return lib;
}

// The sequential build: one entry after another on the calling thread, in the order of the
// commands.
std::vector<IndexedCommand> build_index(const Library& lib) {
    std::vector<IndexedCommand> index;
    index.reserve(lib.commands.size());
    for (std::size_t i = 0; i < lib.commands.size(); ++i) index.push_back(build_indexed_command(lib.commands[i], lib.usage[i]));
    return index;
}

// Built once per combination and kept until the process ends, because the benchmark library may
// call a function several times and eight queries share each index. A std::map does not move its
// elements, so references handed out earlier stay valid as others are added.
const std::vector<IndexedCommand>& cached_index(bool demo, std::size_t count, int aliases) {
    static std::map<std::tuple<bool, std::size_t, int>, std::vector<IndexedCommand>> cache;
    auto& slot = cache[{demo, count, aliases}];
    if (slot.empty()) slot = build_index(demo ? make_demo_library(count, aliases) : make_library(count, aliases));
    return slot;
}

// The index is fetched before the timed loop, so building it is not counted. `DoNotOptimize` keeps
// the compiler from discarding a ranking whose result is otherwise hardly used. The counter shows
// the last ranking's number of results, a quick check that a query still hits something.
void rank(benchmark::State& state, bool demo, std::size_t count, int aliases, std::string query) {
    const auto& index = cached_index(demo, count, aliases);
    std::size_t found = 0;
    for (auto _ : state) {
        auto results = rank_matches(index, query, 8, kNow);
        found = results.size();
        benchmark::DoNotOptimize(results);
    }
    state.counters["results"] = static_cast<double>(found);
}

void build(benchmark::State& state, std::size_t count, int aliases) {
    const Library lib = make_library(count, aliases);
    for (auto _ : state) {
        auto index = build_index(lib);
        benchmark::DoNotOptimize(index);
        // Freeing 100,000 entries would weigh on the figure, so it happens with the clock stopped.
        // `clear` destroys the entries and `shrink_to_fit` asks for the buffer back; otherwise
        // both would be freed at the end of the loop body, with the clock running.
        state.PauseTiming();
        index.clear();
        index.shrink_to_fit();
        state.ResumeTiming();
    }
    // The rate flag gives entries per second over all iterations, and the invert flag turns that
    // into seconds per entry. A build of 100,000 entries in 0.2 s is 500,000 a second, so the
    // counter holds 0.000002, two microseconds.
    state.counters["per_entry_ns"] =
        benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
}

// The index as start-up builds it (every core the build wants), then the first keystroke's ranking.
void build_and_rank(benchmark::State& state, std::size_t count, int aliases, unsigned workers, bool ranked) {
    const Library lib = make_library(count, aliases);
    runtime::UsageRows usage;
    // Rows are keyed by command id here, not by position, and commands that were never launched
    // get none.
    for (std::size_t i = 0; i < lib.commands.size(); ++i)
        if (lib.usage[i].launch_count > 0) usage[lib.commands[i].id] = lib.usage[i];
    std::size_t found = 0;
    for (auto _ : state) {
        // The build takes its commands by move, so each iteration needs a fresh copy, made while
        // the clock is stopped.
        state.PauseTiming();
        std::vector<Command> commands = lib.commands;
        state.ResumeTiming();
        runtime::CommandIndex index = runtime::build_command_index(std::move(commands), usage, workers);
        // With `ranked` off only the build is timed, so the difference between the two benchmarks
        // is the share of the first ranking.
        if (ranked) {
            auto results = rank_matches(index.entries, "vis", 8, kNow);
            found = results.size();
            benchmark::DoNotOptimize(results);
        }
        // Tearing down the index is kept out of the time, as in `build`.
        state.PauseTiming();
        index = {};
        state.ResumeTiming();
    }
    state.counters["results"] = static_cast<double>(found);
}

// `fzf --filter` reading and matching the same commands as a whole process, in milliseconds
// (median of `runs`); nothing when fzf is not installed.
std::optional<double> fzf_filter_ms(std::size_t count, int aliases, int runs) {
    // Asks the shell whether it can find the program, before a library is generated for nothing.
    if (std::system("command -v fzf >/dev/null 2>&1") != 0) return std::nullopt;
    const Library lib = make_library(count, aliases);
    // The process id keeps two runs at the same time from writing to one file.
    const auto path = std::filesystem::temp_directory_path() / ("rank-bench-fzf-" + std::to_string(::getpid()) + ".txt");
    {
        // The inner scope closes the stream, so all lines are in the file before fzf reads it.
        std::ofstream out(path);
        for (const Command& c : lib.commands) out << c.alias << ' ' << c.title << ' ' << c.target << '\n';
    }
    const std::string command = "fzf --filter=vis < '" + path.string() + "' > /dev/null";
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        // Each time covers starting the shell and fzf, reading the file and matching.
        const auto start = std::chrono::steady_clock::now();
        // A failing run ends the loop and is not recorded; fzf also exits with a non-zero status
        // when nothing matches. The times gathered so far still count, and with none the function
        // returns nothing.
        if (std::system(command.c_str()) != 0) break;
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::error_code ec;
    // The overload with an error code does not throw, so a failed removal does not cost the
    // result.
    std::filesystem::remove(path, ec);
    if (ms.empty()) return std::nullopt;
    std::sort(ms.begin(), ms.end());
    // Nine runs give index 4, the fifth fastest. With an even number it is the upper of the two
    // middle values.
    return ms[ms.size() / 2];
}

// With --benchmark_repetitions, the best run: on a shared machine the others are slowed by
// whatever else runs.
double best_of(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); }

}  // namespace

int main(int argc, char** argv) {
    // Queries of 1, 3 and 6 characters, Latin and pinyin.
    using Queries = std::vector<std::pair<const char*, const char*>>;
    // Each pair is the last part of a benchmark's label and the text it searches for.
    const Queries mixed = {
        {"latin1", "v"}, {"latin3", "vis"}, {"latin6", "visual"},
        {"pinyin1", "w"}, {"pinyin3", "wxy"}, {"pinyin6", "weixin"},
        {"chinese2", "微信"}, {"empty", ""},
    };
    // Chosen to fit the demo titles: "sly" fits the initials of 示例应用 (shi li ying yong), and
    // "shiliy" is the start of its full spelling. 快捷 occurs only in the extra aliases, so nothing
    // contains it in the library with one alias per command.
    const Queries demo = {
        {"latin1", "a"}, {"latin3", "app"}, {"latin6", "app000"},
        {"pinyin1", "s"}, {"pinyin3", "sly"}, {"pinyin6", "shiliy"},
        {"chinese2", "快捷"}, {"empty", ""},
    };
    // Two libraries, two sizes, two alias counts and eight queries make 64 benchmarks, with labels
    // such as rank-demo/10000/aliases3/pinyin3, which the filter option can select.
    for (const bool is_demo : {false, true}) {
        for (std::size_t count : {std::size_t{10'000}, std::size_t{100'000}}) {
            for (int aliases : {1, 3}) {
                for (const auto& [name, query] : is_demo ? demo : mixed) {
                    const std::string label = std::string(is_demo ? "rank-demo/" : "rank/") + std::to_string(count) +
                                              "/aliases" + std::to_string(aliases) + "/" + name;
                    benchmark::RegisterBenchmark(label.c_str(), rank, is_demo, count, aliases, std::string(query))
                        ->Unit(benchmark::kMicrosecond)
                        ->ComputeStatistics("min", best_of);
                }
            }
        }
    }
    for (int aliases : {1, 3}) {
        const std::string label = "build/100000/aliases" + std::to_string(aliases);
        // The iteration count is fixed because paused work does not count towards the library's
        // minimum time, and choosing the count itself could make a run very long.
        benchmark::RegisterBenchmark(label.c_str(), build, std::size_t{100'000}, aliases)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(5)
            ->ComputeStatistics("min", best_of);
    }
    for (int aliases : {1, 3}) {
        for (const bool ranked : {false, true}) {
            const std::string label = std::string(ranked ? "startup-build-and-rank/100000/aliases" : "startup-build/100000/aliases") +
                                      std::to_string(aliases);
            // Wall time is reported here: work done on other threads does not show in the main
            // thread's CPU time. The 0 is the worker count handed to the build.
            benchmark::RegisterBenchmark(label.c_str(), build_and_rank, std::size_t{100'000}, aliases, 0u, ranked)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Iterations(10)
                ->ComputeStatistics("min", best_of);
        }
    }
    // `Initialize` takes its own options out of `argv`; whatever is left over is reported as
    // unrecognized and ends the program before anything is measured.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Runs after the benchmarks, so fzf's processes do not disturb their figures.
    if (std::getenv("RANK_BENCH_FZF")) {
        for (int aliases : {1, 3}) {
            if (const auto ms = fzf_filter_ms(100'000, aliases, 9))
                std::printf("fzf --filter over 100000 commands, aliases%d: median %.2f ms (half: %.2f ms)\n", aliases, *ms,
                            *ms / 2);
            else
                std::printf("fzf --filter: not installed\n");
        }
    }
    return 0;
}
