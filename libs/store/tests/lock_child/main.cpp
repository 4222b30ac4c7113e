// Child process of the lock tests: holds a library the way the program does while its process
// opens and closes one of the library's files for some other reason.
// Usage: murvale_store_lock_child <db> <idle|writing> <stray path> <signal folder>
// Saves "kept", in "writing" opens a write transaction, opens and closes the stray path, then
// writes <signal folder>/ready. Once <signal folder>/go appears it commits, saves "after", writes
// <signal folder>/saved and waits to be killed. Exit 2 on any failure, 3 on bad usage.

#include "murvale/core/command_rules.h"
#include "murvale/store/store.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace murvale;

int fail(const std::string& what) {
    std::fprintf(stderr, "lock child: %s\n", what.c_str());
    return 2;
}

void signal_file(const fs::path& folder, const char* name) {
    const fs::path temp = folder / (std::string(name) + ".tmp");
    std::ofstream(temp) << "1";
    fs::rename(temp, folder / name);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) return 3;
    const fs::path db = argv[1];
    const std::string state = argv[2];
    const std::string stray = argv[3];
    const fs::path signals = argv[4];
    if (state != "idle" && state != "writing") return 3;

    auto opened = store::open_store(db);
    if (!opened.ok()) return fail(opened.message());
    store::Connection conn = std::move(*opened);
    if (auto saved = store::save_command(conn, new_command("kept", "保留", "C:\\kept.exe")); !saved.ok())
        return fail(saved.message());
    if (state == "writing" &&
        sqlite3_exec(conn.handle(), "BEGIN IMMEDIATE; UPDATE commands SET title='写入中' WHERE alias='kept'", nullptr,
                     nullptr, nullptr) != SQLITE_OK)
        return fail(sqlite3_errmsg(conn.handle()));

    // As a library elsewhere in the process reads a file the user linked to the library.
    const int fd = ::open(stray.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail("open " + stray);
    char byte = 0;
    (void)!::read(fd, &byte, 1);
    ::close(fd);
    signal_file(signals, "ready");

    while (!fs::exists(signals / "go")) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (state == "writing" && sqlite3_exec(conn.handle(), "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        return fail(sqlite3_errmsg(conn.handle()));
    if (auto saved = store::save_command(conn, new_command("after", "之后", "C:\\after.exe")); !saved.ok())
        return fail(saved.message());
    signal_file(signals, "saved");
    for (;;) ::pause();
}
