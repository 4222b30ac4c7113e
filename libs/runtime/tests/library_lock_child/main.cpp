// Child process of the library lock tests: holds the library open as the program does, reads an
// outside file beside it, then saves one command when told to and waits to be killed.
//
//   murvale_library_lock_child <data dir> <import file>
//   murvale_library_lock_child <data dir> <reader> <path>
//
// The readers are those of outside input: import, shell_link, desktop_entry, dropped (a dropped
// item with the desktop.ini beside it), folder_scan, menu_scan (its drafts) and release_manifest.
// What a reader says of the path does not matter here, only what it leaves of the library.
//
// Writes "ready" to fd 3 once the library is open and the import file was read. Then it waits
// for the file "<data dir>/go", saves the command "after" and creates "<data dir>/saved".

#include "murvale/core/command_rules.h"
#include "murvale/runtime/import_drafts.h"
#include "murvale/runtime/import_source.h"
#include "murvale/runtime/program_scan.h"
#include "murvale/runtime/release_checks.h"
#include "murvale/runtime/service.h"
#include "murvale/runtime/shell_link.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace murvale;

// False for an unknown reader name.
bool run_reader(const std::string& reader, const fs::path& path, const fs::path& live) {
    if (reader == "import") {
        (void)import::read_import_source(path, live, {}, false, {});
    } else if (reader == "shell_link") {
        (void)import::parse_shell_link(path);
    } else if (reader == "desktop_entry") {
        (void)import::desktop_entry_draft(path, 0);
    } else if (reader == "dropped") {
        import::LocalizedNameCache cache;
        (void)import::draft_from_dropped_item(path, 0, cache);
    } else if (reader == "folder_scan") {
        (void)import::discover_folder_programs(path, {});
    } else if (reader == "menu_scan") {
        auto found = import::scan_start_menu_roots({path});
        if (found.ok()) (void)import::collect_start_menu_drafts(*found, {});
    } else if (reader == "release_manifest") {
        (void)runtime::read_release_manifest_file(path, "1.0.0", ReleaseChannel::stable, "x64");
    } else {
        return false;
    }
    return true;
}

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) return 3;
    const fs::path dir = argv[1];
    auto service = runtime::open_runtime_service(dir, 0, 1);
    if (!service.ok()) {
        std::fprintf(stderr, "open: %s\n", service.message().c_str());
        return 2;
    }
    if (argc == 4) {
        if (!run_reader(argv[2], argv[3], dir / "murvale.db")) return 3;
    } else if (auto preview = import::read_import_source(argv[2], dir / "murvale.db", {}, false, {}); !preview.ok()) {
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
