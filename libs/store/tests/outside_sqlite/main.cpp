// Another program on the library, as the sqlite3 shell opens it: read-write, process locks, no
// busy wait. Usage: murvale_store_outside_sqlite <read|write> <db>
// read: counts the commands and closes (a close that may checkpoint and delete -wal); exit 0.
// write: tries to start a write; exit 0 when the library is busy, 1 when the write could start,
// 2 on any other failure, 3 on bad usage.

#include <sqlite3.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) return 3;
    const std::string mode = argv[1];
    if (mode != "read" && mode != "write") return 3;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(argv[2], &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "outside: %s\n", sqlite3_errmsg(db));
        return 2;
    }
    int code = 0;
    if (mode == "read") {
        if (sqlite3_exec(db, "SELECT count(*) FROM commands", nullptr, nullptr, nullptr) != SQLITE_OK) code = 2;
    } else {
        const int rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        code = (rc & 0xff) == SQLITE_BUSY ? 0 : rc == SQLITE_OK ? 1 : 2;
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    if (code == 2) std::fprintf(stderr, "outside: %s\n", sqlite3_errmsg(db));
    sqlite3_close(db);
    return code;
}
