#pragma once
// What the library benchmarks share: the generated commands, and a folder of their own that is
// removed when the run ends (one named by MURVALE_BENCH_DIR is kept for inspection).

#include "murvale/core/command_rules.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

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

}  // namespace murvale::bench
