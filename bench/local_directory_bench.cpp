// The built-in browser's directory read, warm: a folder to a sorted listing, as the reader's
// worker does it (admission checks, getdents64 batches, filters, sort).

#include "murvale/platform/local_directory.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Made once under the build folder (a disk; the system's temporary folder may be RAM).
std::string folder_with(int files) {
    const fs::path dir = fs::path(MURVALE_BINARY_DIR) / "bench-dirs" / ("files-" + std::to_string(files));
    if (fs::exists(dir / ".complete")) return dir.string();
    fs::remove_all(dir);
    fs::create_directories(dir);
    const int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < files; ++i) {
        const int f = ::openat(d, ("file-" + std::to_string(i) + ".txt").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        if (f >= 0) ::close(f);
    }
    ::close(d);
    ::close(::open((dir / ".complete").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
    return dir.string();
}

void read_folder(benchmark::State& state, int files, const std::string& filter) {
    const std::string dir = folder_with(files);
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    for (auto _ : state) {
        auto listing = murvale::platform::read_local_directory({dir, filter, "", cancel});
        if (!listing.ok()) state.SkipWithError(listing.message().c_str());
        benchmark::DoNotOptimize(listing);
    }
}

const std::string kAll = "所有文件\0*.*\0\0"s;
const std::string kNone = "程序\0*.exe\0\0"s;

void BM_Read512Files(benchmark::State& state) { read_folder(state, 512, kAll); }
// The 512 kept entries of the first batches, then the limit.
void BM_Read70000Files(benchmark::State& state) { read_folder(state, 70000, kAll); }
// Every name looked at and refused: the 65536-name limit ends the read.
void BM_Read70000FilesNoneKept(benchmark::State& state) { read_folder(state, 70000, kNone); }
// A name filter that matches none of them.
void BM_Read70000FilesNameFilter(benchmark::State& state) {
    const std::string dir = folder_with(70000);
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    for (auto _ : state) {
        auto listing = murvale::platform::read_local_directory({dir, kAll, "zzz", cancel});
        benchmark::DoNotOptimize(listing);
    }
}

BENCHMARK(BM_Read512Files)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read70000Files)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read70000FilesNoneKept)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read70000FilesNameFilter)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
