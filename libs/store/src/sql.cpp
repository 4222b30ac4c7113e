/*
 * Wraps SQLite's C interface so that failures arrive as Status or Result values with readable
 * texts. Opening a database first applies the process-wide configuration, then returns a raw
 * handle that the caller must close. Statements are prepared, bound, stepped and reset for reuse;
 * a failed bind is remembered and surfaces at the next step. A transaction that is destroyed
 * without a successful commit is rolled back.
 */
#include "sql.h"

#include "description_locks.h"

#include "murvale/store/connection.h"
#include "murvale/store/library.h"

#include <system_error>

namespace murvale::store {

// Can be called repeatedly. close_v2 tolerates unfinalized statements and frees the connection
// after the last of them; guard_ is replaced only after the close call.
void Connection::close() {
    if (db_ != nullptr) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
    guard_ = platform::ProtectedFiles();
}

// Returns 0 when there is no default VFS or it states no limit, so callers must not take 0 as a
// length.
std::size_t sqlite_path_limit() {
    sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
    return vfs && vfs->mxPathname > 0 ? static_cast<std::size_t>(vfs->mxPathname) : 0;
}

}  // namespace murvale::store

namespace murvale::store::sql {

namespace {

// SQLite's texts for a file that is no library, in the interface's language with SQLite's own
// words after them, as the system's error texts are written.
std::string with_sentence(int rc, std::string sqlite_text) {
    // The low byte is the primary code: SQLITE_CORRUPT_VTAB, 267, masks to 11, which is
    // SQLITE_CORRUPT.
    switch (rc & 0xff) {
        case SQLITE_NOTADB: return "文件不是有效的数据库。 (" + sqlite_text + ")";
        case SQLITE_CORRUPT: return "数据库文件已损坏。 (" + sqlite_text + ")";
        default: return sqlite_text;
    }
}

}  // namespace

// Call directly after the failure, since the next call on the connection may replace the text. A
// null handle means SQLite could not allocate one.
std::string error_text(sqlite3* db) {
    if (db == nullptr) return sqlite3_errstr(SQLITE_NOMEM);
    return with_sentence(sqlite3_extended_errcode(db), sqlite3_errmsg(db));
}

// For a code without a connection behind it, so the text is generic.
std::string code_text(int rc) { return with_sentence(rc, sqlite3_errstr(rc)); }

bool is_constraint(int rc) { return (rc & 0xff) == SQLITE_CONSTRAINT; }

// Runs all statements in the text and stops at the first failure; earlier ones stay in effect
// unless a surrounding transaction is rolled back.
Status exec(sqlite3* db, const char* text) {
    if (db == nullptr) return make_error("数据库连接未打开");
    char* message = nullptr;
    const int rc = sqlite3_exec(db, text, nullptr, nullptr, &message);
    if (rc == SQLITE_OK) return {};
    // Copied before the buffer is freed; message may be null even on failure.
    std::string out = message != nullptr ? with_sentence(rc, message) : error_text(db);
    sqlite3_free(message);
    return make_error(std::move(out));
}

// Compiles the first statement in the text only. The length is passed, so the view need not be
// zero-terminated.
Result<Statement> Statement::prepare(sqlite3* db, std::string_view text) {
    if (db == nullptr) return make_error("数据库连接未打开");
    Statement s;
    s.db_ = db;
    const int rc = sqlite3_prepare_v2(db, text.data(), static_cast<int>(text.size()), &s.stmt_, nullptr);
    if (rc != SQLITE_OK) return make_error(error_text(db));
    // Blank or comment-only text compiles successfully to no statement.
    if (s.stmt_ == nullptr) return make_error("empty statement");
    return s;
}

Statement::~Statement() {
    if (stmt_ != nullptr) sqlite3_finalize(stmt_);
}

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(other.stmt_), bind_error_(other.bind_error_), last_code_(other.last_code_) {
    // Leaves the source without a statement, so its destructor does not finalize the one moved
    // here.
    other.stmt_ = nullptr;
}

Statement& Statement::operator=(Statement&& other) noexcept {
    // Without this test a self-assignment would finalize the statement it is about to keep.
    if (this != &other) {
        if (stmt_ != nullptr) sqlite3_finalize(stmt_);
        db_ = other.db_;
        stmt_ = other.stmt_;
        bind_error_ = other.bind_error_;
        last_code_ = other.last_code_;
        other.stmt_ = nullptr;
    }
    return *this;
}

// Returns itself for chaining, so an error cannot be returned here; the first one is kept for
// step. Parameters count from 1, columns from 0.
Statement& Statement::bind(int index, std::int64_t value) {
    const int rc = sqlite3_bind_int64(stmt_, index, value);
    if (rc != SQLITE_OK && bind_error_ == SQLITE_OK) bind_error_ = rc;
    return *this;
}

Statement& Statement::bind(int index, std::string_view value) {
    // SQLITE_TRANSIENT: SQLite copies the bytes, so the caller's buffer may go away.
    const int rc = sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    if (rc != SQLITE_OK && bind_error_ == SQLITE_OK) bind_error_ = rc;
    return *this;
}

// A missing value becomes SQL NULL, which differs from an empty string.
Statement& Statement::bind(int index, const std::optional<std::string>& value) {
    if (value) return bind(index, std::string_view(*value));
    return bind_null(index);
}

Statement& Statement::bind_null(int index) {
    const int rc = sqlite3_bind_null(stmt_, index);
    if (rc != SQLITE_OK && bind_error_ == SQLITE_OK) bind_error_ = rc;
    return *this;
}

Result<bool> Statement::step() {
    // The statement is not run after a failed bind, as the unbound parameter would count as NULL.
    if (bind_error_ != SQLITE_OK) {
        last_code_ = bind_error_;
        return make_error(code_text(bind_error_));
    }
    const int rc = sqlite3_step(stmt_);
    last_code_ = rc;
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return make_error(error_text(db_));
}

// Steps once and ignores a returned row, so it suits statements that yield none.
Status Statement::run() {
    auto r = step();
    if (!r.ok()) return r.error();
    return {};
}

// Bindings are cleared as well, so every parameter must be bound again; one left out reads as
// NULL.
void Statement::reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    bind_error_ = SQLITE_OK;
    last_code_ = SQLITE_OK;
}

// Reports the connection's latest completed write, without rows changed by triggers, so read it
// before running another statement.
int Statement::changes() const { return sqlite3_changes(db_); }

int Statement::column_type(int i) const { return sqlite3_column_type(stmt_, i); }
bool Statement::is_null(int i) const { return column_type(i) == SQLITE_NULL; }
std::int64_t Statement::column_int(int i) const { return sqlite3_column_int64(stmt_, i); }

std::string_view Statement::column_view(int i) const {
    // The text is fetched before the length because fetching may convert the value and change its
    // byte count. The view lasts until the next step, reset or conversion of this column; NULL and
    // empty text both give an empty view.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
    const int n = sqlite3_column_bytes(stmt_, i);
    if (p == nullptr || n <= 0) return {};
    return {p, static_cast<std::size_t>(n)};
}

std::string Statement::column_text(int i) const { return std::string(column_view(i)); }

Result<Transaction> Transaction::begin(sqlite3* db, Begin mode) {
    MURVALE_TRY(exec(db, mode == Begin::immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED"));
    return Transaction(db);
}

Transaction::Transaction(Transaction&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }

Transaction::~Transaction() {
    // SQLite may have rolled back on its own after I/O or memory errors; then there is nothing left to undo.
    if (db_ != nullptr && sqlite3_get_autocommit(db_) == 0) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

// db_ is cleared only once COMMIT succeeds. After a failure such as a busy database, the commit
// can be tried again or the destructor rolls back.
Status Transaction::commit() {
    if (db_ == nullptr) return make_error("no transaction is active");
    MURVALE_TRY(exec(db_, "COMMIT"));
    db_ = nullptr;
    return {};
}

// No row and a NULL value both read as 0.
Result<std::int64_t> query_int(sqlite3* db, const char* text) {
    auto st = Statement::prepare(db, text);
    if (!st.ok()) return st.error();
    auto row = st->step();
    if (!row.ok()) return row.error();
    if (!*row) return std::int64_t{0};
    return st->column_int(0);
}

// No row gives an empty string, which check_file refuses because it is not "ok".
Result<std::string> query_first_text(sqlite3* db, const char* text) {
    auto st = Statement::prepare(db, text);
    if (!st.ok()) return st.error();
    auto row = st->step();
    if (!row.ok()) return row.error();
    if (!*row) return std::string();
    return st->column_text(0);
}

std::string path_for_sqlite(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    return (ec ? path : absolute).string();
}

namespace {

// Before SQLite's first use: no allocation counters, whose global lock every allocation takes
// (nothing here reads them); and locks that no other close in the process can drop.
void configure_sqlite_once() {
    // The static initializer runs once even with several threads calling. sqlite3_config has to
    // precede SQLite's initialization, after which it is refused.
    static const bool configured = [] {
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        install_description_locks();
        return true;
    }();
    (void)configured;
}

// Also at load, so that no connection opened without the store (a tool, a test) predates the
// locks' kind: a process must not mix the two kinds on one file.
[[maybe_unused]] const bool g_configured_at_load = (configure_sqlite_once(), true);

Result<sqlite3*> open_database_name(const std::string& name, int flags) {
    configure_sqlite_once();
    sqlite3* db = nullptr;
    // Each connection is used by one thread at a time, so it needs no lock of its own.
    const int rc = sqlite3_open_v2(name.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still yields a handle. Its text is read before closing, and
        // closing a null handle does nothing.
        std::string text = db != nullptr ? error_text(db) : code_text(rc);
        sqlite3_close_v2(db);
        return make_error(std::move(text));
    }
    sqlite3_extended_result_codes(db, 1);
    // A locked database is retried for up to kBusyTimeoutMs before a call fails as busy.
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    return db;
}

}  // namespace

Result<sqlite3*> open_database(const std::filesystem::path& path, int flags) {
    return open_database_name(path_for_sqlite(path), flags);
}

// immutable=1 makes SQLite skip locking and change detection, so the file must not change while it
// is open.
Result<sqlite3*> open_immutable(const std::filesystem::path& path) {
    // As a URI the name is percent-encoded, so no character of it can add a parameter.
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri = "file:";
    // Unsigned bytes keep the shift below within the table. '?' is 0x3F: the high half gives 3,
    // the low half 15 gives F, hence "%3F".
    for (unsigned char ch : path_for_sqlite(path)) {
        const bool plain = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
                           ch == '-' || ch == '.' || ch == '_' || ch == '~' || ch == '/';
        if (plain) {
            uri.push_back(static_cast<char>(ch));
        } else {
            uri.push_back('%');
            uri.push_back(kHex[ch >> 4]);
            uri.push_back(kHex[ch & 15]);
        }
    }
    uri += "?immutable=1";
    return open_database_name(uri, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
}

// Defensive mode blocks SQL that could corrupt the file, such as direct writes to the schema
// table. With trusted schema off, views and triggers stored in the file cannot call functions
// unless these are marked innocuous.
void harden_untrusted(sqlite3* db) {
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
}

}  // namespace murvale::store::sql
