#pragma once
// Opening murvale.db: the read-only preflight, the one read-write connection with its schema
// upgrade, and loading every command and launch statistic into memory.

#include "murvale/core/command.h"
#include "murvale/core/result.h"
#include "murvale/store/connection.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace murvale::store {

inline constexpr int kSchemaVersion = 5;
inline constexpr int kBusyTimeoutMs = 2000;

// The longest file path, in bytes, that SQLite's default file system opens.
std::size_t sqlite_path_limit();

// Checks an existing library (with its -wal, -shm and -journal side files) without any chance of
// writing beside it. A missing file is a new library and passes.
Status preflight_database_copy(const std::filesystem::path& db_path);

// The read-write connection at schema version 5: creates the folder and the file when missing,
// takes the schema-v backup and upgrades an older file, refuses a newer, foreign or damaged one.
// `already_checked`: the caller has just checked this very file (a library at the current schema,
// without side files) and takes that result before using the connection; the file is then not
// read through a second time. An older file is always checked, before and after its upgrade.
enum class StoreCheck { quick_check, already_checked };
Result<Connection> open_store(const std::filesystem::path& db_path, StoreCheck check = StoreCheck::quick_check);

// All commands in ascending id order, on any schema version 1 to 5; all or nothing.
Result<std::vector<Command>> load_commands(Connection& connection);

// The same through a reader of a file nothing changes while it is read (the immutable reader of a
// library without side files): the alias table is read at the same time on a second connection.
Result<std::vector<Command>> load_commands_of_unchanging_file(Connection& reader, const std::filesystem::path& db_path);
// The same list, as runs of ascending id that follow one another (the list is their
// concatenation); start-up builds its index from the runs without gathering them first.
Result<std::vector<std::vector<Command>>> load_command_runs_of_unchanging_file(Connection& reader,
                                                                            const std::filesystem::path& db_path);

// Launch statistics by command id; commands without a row have no entry.
Result<std::map<std::int64_t, CommandUsage>> load_usage(Connection& connection);

// The first row of PRAGMA quick_check.
Result<std::string> run_quick_check(Connection& connection);

Result<std::int64_t> count_command_rows(Connection& connection);

// PRAGMA user_version of the connection's main database.
Result<int> read_schema_version(Connection& connection);

// A read-only connection to an existing library in WAL mode without side files, for reading it
// while the read-write connection is still being checked. It never creates or writes anything,
// the file nor side files; like the preflight's own check, it assumes nobody writes meanwhile.
Result<Connection> open_reader(const std::filesystem::path& db_path);

// What the file's own header says, read without SQLite: its schema version and whether it is in
// write-ahead mode. Nothing when the file is missing or is no SQLite file.
struct FileHeader {
    int schema_version = 0;
    bool wal = false;
};
std::optional<FileHeader> read_file_header(const std::filesystem::path& db_path);

// Whether any of the -wal, -shm and -journal side files exists (links and folders count).
bool has_side_files(const std::filesystem::path& db_path);

}  // namespace murvale::store
