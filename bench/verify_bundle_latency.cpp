// Times `murvale --verify-update-bundle` on a release with a 256 MiB installer (hashed twice:
// the bundle check and the signature check) and reports the child's peak memory, which stays
// the same whatever the installer's size.
//
//   build/default/bench/verify_bundle_latency [MiB]     (default 256)

#include "murvale/core/json.h"
#include "murvale/core/version.h"
#include "murvale/platform/code_signature.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using murvale::json::Json;

namespace {

// Opening the stream truncates an existing file, so a second call on the same path replaces the
// first content entirely.
void write_file(const fs::path& p, std::size_t mib) {
    std::ofstream out(p, std::ios::binary);
    std::string block(1 << 20, '\0');
    for (std::size_t i = 0; i < mib; ++i) {
        // One byte per 4096 is changed, which keeps filling cheap while each MiB still differs
        // from the one before it. As 4096 is a multiple of 256, the stored byte depends on `i`
        // alone: in block 3 the 256 touched bytes are all 3.
        for (std::size_t j = 0; j < block.size(); j += 4096) block[j] = static_cast<char>(i + j);
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
}

// Size and digest describe the file as it is on disk at the call; a later write to it makes the
// entry stale.
Json entry(const fs::path& dir, const std::string& name) {
    return Json{{"name", name}, {"bytes", fs::file_size(dir / name)}, {"sha256", *murvale::platform::sha256_file_hex(dir / name)}};
}

// Runs the program once; wall seconds and the child's peak resident memory in KiB.
std::pair<double, long> run(const std::vector<std::string>& args) {
    // Started before the fork, so the time covers process creation and exit as well as the
    // hashing.
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only the child's standard output is dropped; its error messages still reach the
        // terminal.
        std::freopen("/dev/null", "w", stdout);
        std::vector<char*> raw;
        for (const auto& a : args) raw.push_back(const_cast<char*>(a.c_str()));
        // execv needs the null end mark. It returns only on failure, and _exit then ends the child
        // without flushing the stdio buffers copied from the parent.
        raw.push_back(nullptr);
        ::execv(raw[0], raw.data());
        ::_exit(127);
    }
    int status = 0;
    // wait4 gives the usage of this one child; RUSAGE_CHILDREN would give the largest of all
    // children so far and mix the runs.
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A child killed by a signal and a failed exec (127) both end up here, as -1 seconds.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {-1, 0};
    return {s, usage.ru_maxrss};
}

}  // namespace

int main(int argc, char** argv) {
    // Text that is not a number reads as 0 and is raised to 1, as is a negative size.
    const std::size_t mib = argc > 1 ? static_cast<std::size_t>(std::max(1, std::atoi(argv[1]))) : 256;
    // The process id keeps benches running at the same time out of each other's files.
    const fs::path dir = fs::temp_directory_path() / ("murvale-bundle-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string v = "0.5.1";
    const std::string notes = "Murvale-" + v + "-release-notes.md", portable = "Murvale-" + v + "-Windows-x64-Portable.zip",
                      installer = "Murvale-" + v + "-Windows-x64-Setup.exe";
    // The temporary stream closes at the end of the statement, so the file is complete before
    // entry() reads it.
    std::ofstream(dir / notes) << "# notes\n";
    std::ofstream(dir / portable) << "zip";
    const std::string binary = std::string(MURVALE_BINARY_DIR) + "/apps/murvale/murvale";
    const fs::path manifest = dir / "manifest.json";
    // Has to run again after every change to the installer, whose size and digest it reads afresh.
    auto write_manifest = [&] {
        const auto version = *murvale::parse_version(v);
        Json p = entry(dir, portable), i = entry(dir, installer);
        p["kind"] = "portable";
        p["authenticode"] = "authenticode-signed";
        p["contained_exe"] = "murvale.exe";
        i["kind"] = "installer";
        i["authenticode"] = "authenticode-signed";
        i["contained_exe"] = nullptr;
        Json m = {{"schema", 2}, {"product", "Murvale"}, {"version", v}, {"channel", "stable"},
                  {"release_sequence", version.release_sequence}, {"arch", "x64"}, {"git_commit", std::string(40, 'a')},
                  {"git_dirty", false}, {"generated_utc", "2026-12-27T00:00:00Z"}, {"data_schema", 5},
                  {"trust", {{"metadata_signature", "none"}, {"artifact_signature", "authenticode"},
                             {"expected_publisher", "thumbprint:" + std::string(40, 'A')}, {"network_auto_update", false},
                             {"note", "bench"}}},
                  {"release_notes", entry(dir, notes)}, {"artifacts", Json::array({p, i})}};
        std::ofstream(manifest) << *murvale::json::write(m);
    };
    // A small installer first, for the memory baseline.
    write_file(dir / installer, 1);
    (void)murvale::platform::testing::write_test_signature(dir / installer, 1, "CN=Bench");
    // Comes after the signing call, so that the manifest describes the installer as that call
    // leaves it.
    write_manifest();
    const auto small = run({binary, "--verify-update-bundle", manifest.string()});
    // Same path, new content: both the signature and the manifest have to be made again before the
    // next run.
    write_file(dir / installer, mib);
    (void)murvale::platform::testing::write_test_signature(dir / installer, 1, "CN=Bench");
    write_manifest();
    std::vector<double> times;
    long peak = 0;
    for (int i = 0; i < 3; ++i) {
        const auto [s, rss] = run({binary, "--verify-update-bundle", manifest.string()});
        if (s < 0) {
            std::fprintf(stderr, "the verify run failed\n");
            fs::remove_all(dir);
            return 1;
        }
        times.push_back(s);
        // Memory is judged by the worst run, time by the median.
        peak = std::max(peak, rss);
    }
    fs::remove_all(dir);
    std::sort(times.begin(), times.end());
    std::printf("--verify-update-bundle, %zu MiB installer hashed twice (3 runs)\n", mib);
    std::printf("  median %.3f s  best %.3f s  (limit 2.5 s)\n", times[1], times[0]);
    std::printf("  peak memory %ld KiB; with a 1 MiB installer %ld KiB\n", peak, small.second);
    // With runs of 2.6, 2.1 and 2.3 s the sorted middle is 2.3, so the exit code is 0. A median
    // over the limit gives 2, a failed run 1.
    return times[1] <= 2.5 ? 0 : 2;
}
