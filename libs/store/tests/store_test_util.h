/*
 * Gives the store tests two ways into a library file: the store's own calls, wrapped so that an
 * error becomes a test failure, and RawDb, which speaks to SQLite directly to build fixtures and
 * check results independently. The helpers record failures without stopping the test and then
 * return an empty or default value, so a caller that depends on the result must assert on it. The
 * file helpers turn files and folders into strings, lists and maps that can be compared before and
 * after a step.
 */
#pragma once
// Shared helpers of the store tests: private folders, raw SQL on fixture files, byte snapshots.

#include "murvale/platform/test_support.h"
#include "murvale/core/command_rules.h"
#include "murvale/store/store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace murvale::store::test {

namespace fs = std::filesystem;

// A folder of its own per test, removed afterwards; parallel runs never share one.
using platform::testing::TempDir;

// The defaults let a test name just the alias it cares about. The command is only built here;
// save_ok stores it.
inline Command make_command(const std::string& alias, const std::string& title = "标题",
                            const std::string& target = "C:\\Windows\\notepad.exe",
                            std::vector<std::string> extras = {}) {
    Command c = new_command(alias, title, target);
    c.extra_aliases = std::move(extras);
    return c;
}

// A raw connection for fixtures and inspection, outside the store's own code.
class RawDb {
public:
    // The default flags create a missing file, so pass SQLITE_OPEN_READONLY where the file must
    // already exist. A failed open is recorded but does not throw. SQLite normally still hands
    // back a handle, which carries the error text and has to be closed.
    explicit RawDb(const fs::path& path, int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) {
        if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << "open " << path << ": " << sqlite3_errmsg(db_);
        }
    }
    ~RawDb() { sqlite3_close_v2(db_); }
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;

    sqlite3* get() const { return db_; }

    // Runs several statements separated by semicolons and stops at the first that fails. Unless
    // the SQL opens a transaction, the earlier ones stay applied.
    void exec(const std::string& sql) {
        char* err = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
            ADD_FAILURE() << "SQL failed: " << (err ? err : "?") << "\n" << sql;
        }
        sqlite3_free(err);
    }

    // Runs one statement; text after its first semicolon is ignored. Values come back as text, so
    // the integer 5 is "5".
    std::vector<std::vector<std::string>> rows(const std::string& sql) {
        std::vector<std::vector<std::string>> out;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << "prepare failed: " << sqlite3_errmsg(db_) << "\n" << sql;
            return out;
        }
        while (sqlite3_step(st) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
                // SQL NULL has no text pointer and becomes the word "NULL". The byte count is
                // asked for after the text, so it is the length of that UTF-8 form and keeps
                // embedded zero bytes.
                row.push_back(t ? std::string(t, static_cast<std::size_t>(sqlite3_column_bytes(st, i))) : "NULL");
            }
            out.push_back(std::move(row));
        }
        sqlite3_finalize(st);
        return out;
    }

    std::string value(const std::string& sql) {
        auto r = rows(sql);
        return r.empty() || r[0].empty() ? std::string("<none>") : r[0][0];
    }
    long long number(const std::string& sql) { return std::stoll(value(sql)); }

private:
    sqlite3* db_ = nullptr;
};

// A file that cannot be opened reads as an empty string, just like an empty file.
inline std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_bytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string read_data_file(const std::string& name) { return read_bytes(fs::path(MURVALE_TEST_DATA) / name); }

// Size and FNV-1a digest of the bytes: short enough to print when two snapshots differ.
inline std::string digest(const std::string& bytes) {
    std::uint64_t h = 14695981039346656037ull;
    // Taken as unsigned char so that bytes from 0x80 up are not sign-extended before the xor. The
    // product wraps modulo 2^64, as the hash intends. An empty file keeps the start value: "0
    // bytes, cbf29ce484222325".
    for (unsigned char ch : bytes) h = (h ^ ch) * 1099511628211ull;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%zu bytes, %016llx", bytes.size(), static_cast<unsigned long long>(h));
    return buf;
}

// Every entry of a folder (recursively) with a digest of its bytes: proves that nothing changed or appeared.
inline std::map<std::string, std::string> folder_snapshot(const fs::path& folder) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        const std::string rel = fs::relative(e.path(), folder).string();
        // Links are tested first because is_regular_file follows them. Folders get "<other>", so a
        // new empty folder also shows as an extra key.
        out[rel] = e.is_symlink() ? "<link>" : e.is_regular_file() ? digest(read_bytes(e.path())) : std::string("<other>");
    }
    return out;
}

// Sorted because directory order is unspecified. A missing folder gives an empty list, and
// subfolders are named but not entered.
inline std::vector<std::string> folder_names(const fs::path& folder) {
    std::vector<std::string> out;
    if (!fs::exists(folder)) return out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Opens a library, failing the test on error.
inline Connection open_ok(const fs::path& db) {
    auto c = open_store(db);
    EXPECT_TRUE(c.ok()) << (c.ok() ? "" : c.message());
    // After a failure the caller gets an empty Connection, which tests false.
    return c.ok() ? std::move(*c) : Connection();
}

// Returns the command as stored, with the id the library gave it.
inline Command save_ok(Connection& conn, const Command& c) {
    auto r = save_command(conn, c);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.message());
    return r.ok() ? *r : Command{};
}

inline std::vector<Command> load_ok(Connection& conn) {
    auto r = load_commands(conn);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.message());
    return r.ok() ? *r : std::vector<Command>{};
}

// Reads through a connection of its own, so it sees just what has been committed.
inline long long outbox_seq(const fs::path& db) {
    RawDb raw(db);
    return raw.number("SELECT value FROM sync_kv WHERE key='outbox_seq'");
}

}  // namespace murvale::store::test
