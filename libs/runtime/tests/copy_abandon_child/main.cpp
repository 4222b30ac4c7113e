// Child of the private-copy tests: starts a backup check or an SQLite import read on a thread of
// its own, as the program does, holds that work once its private copy exists, and ends while it
// still runs (as the program does when the recovery window is closed during a check, or on a
// termination signal during an import read).
//
//   murvale_copy_abandon_child check <backup> <temp dir>
//   murvale_copy_abandon_child import <sqlite file> <temp dir>
//
// Prints "working" once the copy is there, then returns 0; 3 on bad usage, 4 when the work never
// got that far (with its outcome when it ended).

#include "murvale/runtime/import_source.h"
#include "murvale/runtime/recovery.h"

#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace murvale;

std::promise<void> g_copy_made;

// Never returns: the work stays where it is until the process ends.
[[noreturn]] void hold_here() {
    g_copy_made.set_value();
    std::promise<void> never;
    never.get_future().wait();
    std::abort();
}

// The real temporary folder; the work stops once its first copy has been made there.
class StopAfterCopy final : public platform::ForwardingFileLayer {
public:
    StopAfterCopy() : ForwardingFileLayer(platform::system_file_layer()) {}
    Result<std::unique_ptr<platform::WriteFile>> create_new(const fs::path& p) override {
        auto made = inner().create_new(p);
        if (made) hold_here();
        return made;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return 3;
    const std::string mode = argv[1];
    const fs::path source = argv[2];
    const fs::path temp = argv[3];
    std::future<void> started = g_copy_made.get_future();
    std::string outcome;

    static StopAfterCopy stopping;
    if (mode == "check") {
        runtime::recovery::RecoveryContext ctx;
        ctx.files = &platform::system_file_layer();
        ctx.temp = &stopping;
        ctx.temp_dir = temp;
        auto [sender, receiver] = make_reply_slot<Result<runtime::recovery::RecoveryCandidate>>();
        std::thread([ctx, source, sender = std::move(sender)]() mutable {
            runtime::recovery::run_recovery_check_job(ctx, source, std::move(sender));
        }).detach();
        if (started.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return 4;
    } else if (mode == "import") {
        import::ImportLibrary library;
        library.data_dir = temp / "no-library";
        library.list_commands = [] { return Result<std::vector<Command>>(std::vector<Command>{}); };
        import::ImportReadOptions options;
        options.sqlite.temp_root = temp;
        options.sqlite.after_copy = [] { hold_here(); };
        auto receiver = import::start_import_preview(library, source, false, options);
        if (!receiver) {
            std::printf("%s\n", receiver.message().c_str());
            return 4;
        }
        if (started.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return 4;
    } else {
        return 3;
    }
    std::printf("working\n");
    std::fflush(stdout);
    return 0;
}
