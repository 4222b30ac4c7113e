// Child process of the library lock tests: holds the library open as the program does, reads an
// import file beside it, then saves one command when told to and waits to be killed.
//
//   murvale_library_lock_child <data dir> <import file>
//
// Writes "ready" to fd 3 once the library is open and the import file was read. Then it waits
// for the file "<data dir>/go", saves the command "after" and creates "<data dir>/saved".

#include "murvale/core/command_rules.h"
#include "murvale/runtime/import_source.h"
#include "murvale/runtime/service.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace murvale;

int main(int argc, char** argv) {
    if (argc != 3) return 3;
    const fs::path dir = argv[1];
    auto service = runtime::open_runtime_service(dir, 0, 1);
    if (!service.ok()) {
        std::fprintf(stderr, "open: %s\n", service.message().c_str());
        return 2;
    }
    auto preview = import::read_import_source(argv[2], dir / "murvale.db", {}, false, {});
    if (!preview.ok()) {
        std::fprintf(stderr, "import: %s\n", preview.message().c_str());
        return 2;
    }
    const char ready[] = "ready\n";
    if (::write(3, ready, sizeof ready - 1) < 0) return 2;
    ::close(3);
    std::error_code ec;
    for (int i = 0; i < 6000 && !fs::exists(dir / "go", ec); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto reply = runtime::request_save_command(*service, new_command("after", "After", "C:\\after.exe"));
    if (!reply.ok()) return 2;
    std::optional<Result<runtime::SaveOutcome>> saved;
    if (reply->recv_for(std::chrono::seconds(30), saved) != ReplyPoll::ready || !saved || !saved->ok()) return 2;
    std::ofstream(dir / "saved.partial") << "saved\n";
    fs::rename(dir / "saved.partial", dir / "saved", ec);
    for (;;) ::pause();
}
