#pragma once
// Thin RAII layer over the SQLite C API: prepared statements with bound values only, and
// transactions that roll back unless committed.

#include "murvale/core/result.h"

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace murvale::store::sql {

std::string error_text(sqlite3* db);
// The text of a result code, for failures that leave no message on a connection.
std::string code_text(int rc);

bool is_constraint(int rc);

// Runs constant SQL (no values); never use it with text built from data.
Status exec(sqlite3* db, const char* sql);

class Statement {
public:
    static Result<Statement> prepare(sqlite3* db, std::string_view sql);

    Statement() = default;
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, std::string_view value);
    Statement& bind(int index, const std::optional<std::string>& value);
    Statement& bind_null(int index);

    // true: a row is ready; false: done. On failure `last_code()` holds the result code.
    Result<bool> step();
    // Steps a statement that returns no rows.
    Status run();
    // Clears bindings and rewinds for the next use.
    void reset();

    int last_code() const { return last_code_; }
    int changes() const;

    int column_type(int i) const;
    bool is_null(int i) const;
    std::int64_t column_int(int i) const;
    std::string column_text(int i) const;
    std::string_view column_view(int i) const;

    sqlite3* db() const { return db_; }

private:
    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
    int bind_error_ = SQLITE_OK;
    int last_code_ = SQLITE_OK;
};

enum class Begin { deferred, immediate };

class Transaction {
public:
    static Result<Transaction> begin(sqlite3* db, Begin mode = Begin::deferred);

    Transaction() = default;
    ~Transaction();
    Transaction(Transaction&& other) noexcept;
    Transaction& operator=(Transaction&&) = delete;

    Status commit();

private:
    explicit Transaction(sqlite3* db) : db_(db) {}
    sqlite3* db_ = nullptr;
};

// One integer from a single-row query such as "PRAGMA user_version".
Result<std::int64_t> query_int(sqlite3* db, const char* sql);
// The first row's first column as text (empty when the query returns nothing).
Result<std::string> query_first_text(sqlite3* db, const char* sql);

// Paths handed to SQLite are absolute, so a name starting with "file:" is never read as a URI.
std::string path_for_sqlite(const std::filesystem::path& path);

// Opens a file with the flags given and the busy time-out of every connection.
Result<sqlite3*> open_database(const std::filesystem::path& path, int flags);

// Opens a file that nobody else writes for reading only, with SQLite's change detection and
// locking off; a WAL-mode file opened this way gets no -wal and -shm beside it.
Result<sqlite3*> open_immutable(const std::filesystem::path& path);

// For connections that read files of unknown origin: no schema-borne functions with side effects.
void harden_untrusted(sqlite3* db);

}  // namespace murvale::store::sql
