#pragma once
// What the benchmarks and measurement programs share: the generated commands, a folder of their
// own that is removed when the run ends (one named by MURVALE_BENCH_DIR is kept for inspection),
// the timings they collect and print, and the private X server the window measurements use.
// Nothing here needs Qt: window_bench_support.h adds the window's part.

#include "murvale/core/command_rules.h"
#include "murvale/platform/test_support.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace murvale::bench {

// Command `i` of a generated library: two extra aliases, a category on two in seven, every fifth
// a program with arguments, folder and environment, every fiftieth disabled.
inline Command sample_command(int i) {
    const std::string n = std::to_string(i);
    Command c = new_command("cmd" + n, "示例命令 " + n + " Example Tool", "C:\\Program Files\\Vendor " + n + "\\tool" + n + ".exe");
    c.extra_aliases = {"alt" + n, "工具" + n};
    c.category = i % 7 == 0 ? "开发" : (i % 7 == 1 ? "办公" : "");
    if (i % 5 == 0) {
        c.kind = CommandKind::program;
        c.args = {"--profile", "p" + n, "--verbose"};
        c.working_dir = "D:\\work\\" + n;
        c.env = {{"MODE", "fast"}};
    }
    c.enabled = i % 50 != 0;
    return c;
}

struct BenchDir {
    std::filesystem::path path;
    bool owned = false;
    // `name` is the sub-folder under MURVALE_BENCH_DIR, or the temporary folder's prefix.
    explicit BenchDir(const std::string& name, bool sub_folder) {
        if (const char* d = std::getenv("MURVALE_BENCH_DIR")) {
            path = sub_folder ? std::filesystem::path(d) / name : std::filesystem::path(d);
            std::filesystem::create_directories(path);
            return;
        }
        std::string pattern = (std::filesystem::temp_directory_path() / ("murvale-" + name + "-bench-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        path = pattern;
        owned = true;
    }
    ~BenchDir() {
        std::error_code ec;
        if (owned) std::filesystem::remove_all(path, ec);
    }
};

using Clock = std::chrono::steady_clock;

inline double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The count the program's first argument gives (at least 1), else `fallback`.
inline int count_argument(int argc, char** argv, int fallback) {
    return argc > 1 ? std::max(1, std::atoi(argv[1])) : fallback;
}

// Timings in milliseconds, read in order of size once all are in.
class Samples {
public:
    void add(double ms) { ms_.push_back(ms); }
    std::size_t size() const { return ms_.size(); }
    // The sample `num`/`den` of the way up (1/2 the median, 9/10 the 90th percentile, 1/1 the
    // slowest); 0 without samples.
    double at(std::size_t num, std::size_t den) {
        if (ms_.empty()) return 0;
        std::sort(ms_.begin(), ms_.end());
        return ms_[std::min(ms_.size() - 1, ms_.size() * num / den)];
    }
    double median() { return at(1, 2); }
    double fastest() { return at(0, 1); }
    double slowest() { return at(1, 1); }

private:
    std::vector<double> ms_;
};

// One row of the table against a goal for the median; whether the median meets it.
inline bool print_against_goal(int width, const char* what, Samples& s, double goal) {
    const double median = s.median();
    std::printf("%-*s median %7.2f ms   slowest %7.2f ms   goal %5.1f ms   %s\n", width, what, median, s.slowest(), goal,
                median <= goal ? "ok" : "OVER");
    return median <= goal;
}

// The hotkey measurements' line: median, fastest, 90th percentile and slowest.
inline void print_median_min_p90_max(Samples& s) {
    std::printf("median %.3f ms   min %.3f ms   p90 %.3f ms   max %.3f ms\n", s.median(), s.fastest(), s.at(9, 10),
                s.slowest());
}

// An Xvfb of the program's own; the program ends when none can be started.
inline platform::testing::PrivateDisplay start_private_display() {
    auto display = platform::testing::PrivateDisplay::start();
    if (!display) {
        std::fprintf(stderr, "Xvfb could not be started\n");
        std::exit(1);
    }
    return std::move(*display);
}

// `dir`, made for XDG_RUNTIME_DIR: only its owner may enter it.
inline std::string make_runtime_dir(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
    return dir.string();
}

}  // namespace murvale::bench
