#pragma once
// Reading the program's murvale.db from a test: through the sqlite3 program, read-only, in a
// process of its own (a test never opens the library's files beside the program's connection).
#include <filesystem>
#include <string>

namespace murvale::app::testing {

// What sqlite3 prints for `sql` on the data folder's murvale.db (its result written to `out`);
// empty when it fails, and then `ok` (when given) is false.
std::string query_database(const std::filesystem::path& data_dir, const std::string& sql,
                           const std::filesystem::path& out, bool* ok = nullptr);
// The same on any SQLite file (a backup of the library, say).
std::string query_database_file(const std::filesystem::path& db, const std::string& sql,
                                const std::filesystem::path& out, bool* ok = nullptr);

}  // namespace murvale::app::testing
