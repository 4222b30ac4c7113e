/*
 * Runs SQL through the sqlite3 program and returns what it wrote to a file; query_database() only
 * adds the file name and hands over.
 */
#include "support/database.h"

#include "murvale/platform/test_support.h"

namespace murvale::app::testing {

std::string query_database(const std::filesystem::path& data_dir, const std::string& sql,
                           const std::filesystem::path& out, bool* ok) {
    return query_database_file(data_dir / "murvale.db", sql, out, ok);
}

std::string query_database_file(const std::filesystem::path& db, const std::string& sql,
                                const std::filesystem::path& out, bool* ok) {
    // An output left by an earlier query must not be read as this one's result.
    std::filesystem::remove(out);
    const int rc = platform::testing::run_program(
        {"sqlite3", "-readonly", "-cmd", ".output '" + out.string() + "'", db.string(), sql}, {}, 20000);
    if (ok) *ok = rc == 0;
    return rc == 0 ? platform::testing::slurp(out) : std::string();
}

}  // namespace murvale::app::testing
