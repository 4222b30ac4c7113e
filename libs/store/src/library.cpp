#include "murvale/store/library.h"

#include "command_codec.h"
#include "murvale/core/command_rules.h"
#include "murvale/core/normalize.h"
#include "murvale/platform/file_gate.h"
#include "murvale/platform/fs.h"
#include "schema.h"
#include "sql.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <iterator>
#include <optional>
#include <span>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

namespace murvale::store {

namespace fs = std::filesystem;

namespace {

// Beyond this the vector grows as usual; a damaged count never asks for a huge block up front.
constexpr std::int64_t kReserveCap = 200000;

Error check_failed(const std::string& first_row) {
    return make_error("数据库校验失败：" + first_row + "，保留现场，请恢复备份");
}

Status require_quick_check_ok(Connection& connection) {
    auto first = run_quick_check(connection);
    if (!first.ok()) return first.error();
    if (*first != "ok") return check_failed(*first);
    return {};
}

const char* type_name(int type) {
    switch (type) {
        case SQLITE_INTEGER: return "INTEGER";
        case SQLITE_FLOAT: return "REAL";
        case SQLITE_TEXT: return "TEXT";
        case SQLITE_BLOB: return "BLOB";
        default: return "NULL";
    }
}

Error column_type_error(const char* table, const char* column, int type, const char* expected) {
    return make_error(std::string("读取 ") + table + "." + column + " 失败：类型为 " + type_name(type) + "，应为 " +
                      expected);
}

// One commands row into `c`, with the column types the program writes checked.
Status read_command_row(const sql::Statement& st, Command& c) {
    static constexpr const char* kColumns[] = {"id",      "alias",   "title",       "target",
                                               "kind",    "args",    "enabled",     "revision",
                                               "working_dir", "env", "category"};
    for (int i : {0, 6, 7})
        if (st.column_type(i) != SQLITE_INTEGER)
            return column_type_error("commands", kColumns[i], st.column_type(i), "INTEGER");
    for (int i : {1, 2, 3, 4, 5, 8, 9, 10})
        if (st.column_type(i) != SQLITE_TEXT) return column_type_error("commands", kColumns[i], st.column_type(i), "TEXT");

    c.id = st.column_int(0);
    c.alias.assign(st.column_view(1));
    c.title.assign(st.column_view(2));
    c.target.assign(st.column_view(3));
    auto kind = decode_kind(st.column_view(4));
    if (!kind.ok()) return kind.error();
    c.kind = *kind;
    auto args = decode_args(st.column_view(5));
    if (!args.ok()) return args.error();
    c.args = std::move(*args);
    c.enabled = st.column_int(6) != 0;
    c.revision = st.column_int(7);
    c.working_dir.assign(st.column_view(8));
    auto env = decode_env(st.column_view(9));
    if (!env.ok()) return env.error();
    c.env = std::move(*env);
    c.category.assign(st.column_view(10));
    return {};
}

// The alias rows as the merge walk reads them, from the statement itself or from rows read ahead.
struct AliasRow {
    std::int64_t command_id = 0;
    std::int64_t ordinal = 0;
    std::string alias;
    // normalize_alias(alias) == alias_norm, worked out as the row is read; the stored form itself
    // is needed for nothing else.
    bool norm_matches = false;
};

class StatementAliasRows {
public:
    explicit StatementAliasRows(sql::Statement& st) : st_(st) {}
    Status next() {
        auto row = st_.step();
        if (!row.ok()) return row.error();
        has_ = *row;
        return {};
    }
    bool has() const { return has_; }
    bool types_ok() const {
        return st_.column_type(0) == SQLITE_INTEGER && st_.column_type(1) == SQLITE_INTEGER &&
               st_.column_type(2) == SQLITE_TEXT && st_.column_type(3) == SQLITE_TEXT;
    }
    std::int64_t command_id() const { return st_.column_int(0); }
    std::int64_t ordinal() const { return st_.column_int(1); }
    std::string_view alias() const { return st_.column_view(2); }
    bool norm_matches() const { return normalize_alias(alias()) == st_.column_view(3); }

private:
    sql::Statement& st_;
    bool has_ = false;
};

class VectorAliasRows {
public:
    explicit VectorAliasRows(const std::vector<AliasRow>& rows) : rows_(rows) {}
    Status next() {
        if (started_) ++at_;
        started_ = true;
        return {};
    }
    bool has() const { return at_ < rows_.size(); }
    bool types_ok() const { return true; }
    std::int64_t command_id() const { return rows_[at_].command_id; }
    std::int64_t ordinal() const { return rows_[at_].ordinal; }
    std::string_view alias() const { return rows_[at_].alias; }
    bool norm_matches() const { return rows_[at_].norm_matches; }

private:
    const std::vector<AliasRow>& rows_;
    std::size_t at_ = 0;
    bool started_ = false;
};

// The commands as runs of ascending id that follow one another; one list is a single run.
using CommandRuns = std::span<std::vector<Command>>;

// Both lists come in ascending command id, so the alias rows are matched in one merge walk.
template <class Rows>
Status merge_aliases(Rows& rows, CommandRuns runs) {
    const Error inconsistent = make_error("命令别名注册表不一致，请保留原库并恢复备份");
    MURVALE_TRY(rows.next());
    bool orphans = false;
    for (auto& run : runs) {
        for (auto& command : run) {
            while (rows.has() && rows.command_id() < command.id) {
                orphans = true;
                MURVALE_TRY(rows.next());
            }
            if (!rows.has() || rows.command_id() != command.id)
                return make_error("命令缺少别名注册记录，请保留原库并恢复备份");
            std::int64_t position = 0;
            while (rows.has() && rows.command_id() == command.id) {
                if (!rows.types_ok()) return inconsistent;
                if (rows.ordinal() != position) return inconsistent;
                const std::string_view alias = rows.alias();
                if (!rows.norm_matches()) return inconsistent;
                if (position == 0) {
                    if (alias != command.alias) return inconsistent;
                } else {
                    command.extra_aliases.emplace_back(alias);
                }
                ++position;
                MURVALE_TRY(rows.next());
            }
        }
    }
    if (orphans || rows.has()) return make_error("存在没有所属命令的别名记录，请保留原库");
    return {};
}

// Walking the key's index visits the table once per alias at a random place; reading the table in
// its own order and sorting here costs a fraction of that. Only when every row has the expected
// types and no key repeats is the sorted list the very sequence the ordered query returns;
// otherwise the ordered query answers, so a damaged table is refused exactly as before.
std::optional<std::vector<AliasRow>> read_alias_rows_sorted(sqlite3* db) {
    auto st = sql::Statement::prepare(db, "SELECT command_id,ordinal,alias,alias_norm FROM command_aliases");
    if (!st.ok()) return std::nullopt;
    std::vector<AliasRow> rows;
    bool sorted = true;
    for (;;) {
        auto row = st->step();
        if (!row.ok()) return std::nullopt;
        if (!*row) break;
        if (st->column_type(0) != SQLITE_INTEGER || st->column_type(1) != SQLITE_INTEGER ||
            st->column_type(2) != SQLITE_TEXT || st->column_type(3) != SQLITE_TEXT)
            return std::nullopt;
        AliasRow& added = rows.emplace_back();
        added.command_id = st->column_int(0);
        added.ordinal = st->column_int(1);
        added.alias.assign(st->column_view(2));
        added.norm_matches = normalize_alias(added.alias) == st->column_view(3);
        if (rows.size() > 1) {
            const AliasRow& before = rows[rows.size() - 2];
            sorted = sorted && std::pair(before.command_id, before.ordinal) < std::pair(added.command_id, added.ordinal);
        }
    }
    auto key_less = [](const AliasRow& a, const AliasRow& b) {
        return std::pair(a.command_id, a.ordinal) < std::pair(b.command_id, b.ordinal);
    };
    if (!sorted) {
        std::sort(rows.begin(), rows.end(), key_less);
        for (std::size_t i = 1; i < rows.size(); ++i)
            if (!key_less(rows[i - 1], rows[i])) return std::nullopt;
    }
    return rows;
}

Status attach_aliases(sqlite3* db, CommandRuns runs) {
    if (auto rows = read_alias_rows_sorted(db)) {
        VectorAliasRows walk(*rows);
        return merge_aliases(walk, runs);
    }
    auto st = sql::Statement::prepare(
        db, "SELECT command_id,ordinal,alias,alias_norm FROM command_aliases ORDER BY command_id,ordinal");
    if (!st.ok()) return st.error();
    StatementAliasRows walk(*st);
    return merge_aliases(walk, runs);
}

}  // namespace

Result<int> read_schema_version(Connection& connection) {
    auto v = sql::query_int(connection.handle(), "PRAGMA user_version");
    if (!v.ok()) return v.error();
    return static_cast<int>(*v);
}

Result<std::string> run_quick_check(Connection& connection) {
    return sql::query_first_text(connection.handle(), "PRAGMA quick_check");
}

Result<std::int64_t> count_command_rows(Connection& connection) {
    return sql::query_int(connection.handle(), "SELECT count(*) FROM commands");
}

namespace {

constexpr std::string_view kOpenFailedPrefix = "无法打开命令库：";

bool is_library_or_empty(int fd, const struct stat& st) {
    if (st.st_size == 0) return true;
    char header[16] = {};
    return ::pread(fd, header, sizeof header, 0) == static_cast<ssize_t>(sizeof header) &&
           std::memcmp(header, "SQLite format 3", sizeof header) == 0;
}

// The library is made private before SQLite opens it: SQLite gives its -wal and -shm files the
// mode of the library itself. A library of an earlier version is tightened here too. Anything but
// a regular file is refused before SQLite would block on it or read a device.
Status prepare_library_file(const fs::path& db_path) {
    struct stat st {};
    if (::stat(db_path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return make_error("命令库的位置是一个文件夹，不是数据库文件：" + db_path.string());
        if (!S_ISREG(st.st_mode))
            return make_error("命令库不是普通文件（管道、设备或套接字），拒绝打开：" + db_path.string());
    } else if (errno != ENOENT) {
        return make_error(std::string(kOpenFailedPrefix) + platform::last_error_text());
    }
    const int fd = ::open(db_path.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) return make_error(std::string(kOpenFailedPrefix) + platform::last_error_text());
    Status result;
    if (::fstat(fd, &st) != 0) {
        result = make_error(std::string(kOpenFailedPrefix) + platform::last_error_text());
    } else if (!S_ISREG(st.st_mode)) {
        // Swapped for something else since the look above.
        result = make_error("命令库不是普通文件（管道、设备或套接字），拒绝打开：" + db_path.string());
    } else if ((st.st_mode & 077) != 0 && st.st_uid == ::geteuid() && is_library_or_empty(fd, st) &&
               ::fchmod(fd, st.st_mode & 0700) != 0) {
        // A foreign file in the library's place is refused below exactly as it is.
        result = make_error(std::string(kOpenFailedPrefix) + platform::last_error_text());
    }
    ::close(fd);
    MURVALE_TRY(result);
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        fs::path side = db_path;
        side += suffix;
        MURVALE_TRY(platform::tighten_private_file(side));
    }
    return {};
}

}  // namespace

Result<Connection> open_store(const fs::path& db_path_in, StoreCheck check) {
    const fs::path db_path = sql::path_for_sqlite(db_path_in);
    if (db_path.has_parent_path()) MURVALE_TRY(platform::ensure_private_dir(db_path.parent_path()));
    MURVALE_TRY(prepare_library_file(db_path));
    auto opened = sql::open_database(
        db_path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
    // SQLite's own text stays after ours, as in every other refusal.
    if (!opened.ok()) return make_error(std::string(kOpenFailedPrefix) + opened.message());
    Connection connection(*opened);
    connection.protect(platform::protect_library_files(db_path));
    sqlite3* db = connection.handle();

    auto version = read_schema_version(connection);
    if (!version.ok()) return make_error("读取命令库失败：" + version.message());
    const int v = *version;
    // Everything up to the journal-mode switch only reads: a newer, foreign or damaged file is
    // refused byte for byte as it was.
    if (v > kSchemaVersion) return make_error("数据库由更新版本创建，拒绝降级写入");
    MURVALE_TRY(check_library_tables(db, v));
    if (v >= 1 && (check == StoreCheck::quick_check || v < kSchemaVersion))
        MURVALE_TRY(require_quick_check_ok(connection));
    if (v >= 1 && v < kSchemaVersion) MURVALE_TRY(write_schema_backup(db, db_path, v));

    MURVALE_TRY(sql::exec(db, "PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;"));
    MURVALE_TRY(sql::exec(db, "PRAGMA journal_mode=WAL;"));
    if (v < kSchemaVersion) {
        MURVALE_TRY(upgrade_schema(db, v));
        MURVALE_TRY(require_quick_check_ok(connection));
    }
    return connection;
}

namespace {

Status read_command_rows(sqlite3* db, Connection& connection, int v, std::vector<Command>& commands) {
    const char* query =
        v < 2   ? "SELECT id,alias,title,target,kind,args,enabled,revision,'','{}','' FROM commands ORDER BY id"
        : v < 4 ? "SELECT id,alias,title,target,kind,args,enabled,revision,working_dir,env,'' FROM commands ORDER BY id"
                : "SELECT id,alias,title,target,kind,args,enabled,revision,working_dir,env,category FROM commands "
                  "ORDER BY id";
    // Sized up front: 50,000 commands are never moved around while they are read.
    auto count = count_command_rows(connection);
    if (!count.ok()) return count.error();
    commands.reserve(static_cast<std::size_t>(std::clamp<std::int64_t>(*count, 0, kReserveCap)));
    auto st = sql::Statement::prepare(db, query);
    if (!st.ok()) return st.error();
    for (;;) {
        auto row = st->step();
        if (!row.ok()) return row.error();
        if (!*row) break;
        MURVALE_TRY(read_command_row(*st, commands.emplace_back()));
    }
    return {};
}

// Below this many commands a thread costs more than it saves.
constexpr std::size_t kCommandsPerChecker = 4096;
constexpr unsigned kMaxCheckers = 8;

// Each command's fields are checked on their own, so the commands are checked in stretches side
// by side; the answer is the first failing command's, as one walk in id order would give.
Status validate_all(CommandRuns runs) {
    std::vector<std::size_t> starts;  // where each run begins in the whole list
    std::size_t total = 0;
    for (const auto& run : runs) {
        starts.push_back(total);
        total += run.size();
    }
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const auto workers = static_cast<unsigned>(
        std::max<std::size_t>(1, std::min<std::size_t>({cores, kMaxCheckers, total / kCommandsPerChecker})));
    std::vector<Status> first_failure(workers);
    auto check = [&](unsigned w) {
        const std::size_t begin = total * w / workers;
        const std::size_t end = total * (w + 1) / workers;
        auto r = static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), begin) - starts.begin()) - 1;
        for (std::size_t i = begin; i < end; ++i) {
            while (i - starts[r] >= runs[r].size()) ++r;
            Status status = validate_command_fields(runs[r][i - starts[r]]);
            if (!status.ok()) {
                first_failure[w] = std::move(status);
                return;
            }
        }
    };
    std::vector<std::thread> threads;
    for (unsigned w = 1; w < workers; ++w) {
        try {
            threads.emplace_back(check, w);
        } catch (const std::system_error&) {
            break;  // the runs left over are checked here
        }
    }
    check(0);
    for (auto w = static_cast<unsigned>(threads.size()) + 1; w < workers; ++w) check(w);
    for (auto& t : threads) t.join();
    for (auto& status : first_failure)
        if (!status.ok()) return status;
    return {};
}

constexpr std::size_t kCommandsPerReader = 8192;
constexpr unsigned kMaxReaders = 4;

constexpr const char* kCommandsInRange =
    "SELECT id,alias,title,target,kind,args,enabled,revision,working_dir,env,category FROM commands "
    "WHERE id BETWEEN ?1 AND ?2 ORDER BY id";

Status read_command_range(sqlite3* db, std::int64_t first, std::int64_t last, std::vector<Command>& out) {
    auto st = sql::Statement::prepare(db, kCommandsInRange);
    if (!st.ok()) return st.error();
    st->bind(1, first).bind(2, last);
    for (;;) {
        auto row = st->step();
        if (!row.ok()) return row.error();
        if (!*row) return {};
        MURVALE_TRY(read_command_row(*st, out.emplace_back()));
    }
}

// The commands of a file at schema 4 or later in id order, its id span cut into runs that are read
// side by side, each on a connection of its own. The runs stay apart: the caller walks them in
// order, and gathering them into one list would only copy every command once more.
Status read_command_rows_in_runs(sqlite3* db, Connection& reader, int v, const fs::path& db_path,
                                 std::vector<std::vector<Command>>& parts) {
    auto one_walk = [&]() -> Status {
        parts.assign(1, {});
        return read_command_rows(db, reader, v, parts.front());
    };
    // The id span stands in for a count of the rows, which would cost a walk over the whole table:
    // ids from autoincrement are mostly dense, and a sparse library only gets more runs than it needs.
    // Two lookups at the ends of the id key; min and max in one select would walk the table.
    auto st = sql::Statement::prepare(db, "SELECT (SELECT min(id) FROM commands),(SELECT max(id) FROM commands)");
    auto row = st.ok() ? st->step() : Result<bool>(st.error());
    if (!row.ok() || !*row || st->column_type(0) != SQLITE_INTEGER || st->column_type(1) != SQLITE_INTEGER)
        return one_walk();
    const std::int64_t low = st->column_int(0);
    const std::int64_t high = st->column_int(1);
    // In unsigned arithmetic no span can overflow, whatever ids a foreign file holds.
    const std::uint64_t span = static_cast<std::uint64_t>(high) - static_cast<std::uint64_t>(low);
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const auto runs = static_cast<unsigned>(
        std::max<std::uint64_t>(1, std::min<std::uint64_t>({cores, kMaxReaders, span / kCommandsPerReader})));
    if (runs <= 1) return one_walk();

    const std::uint64_t step = span / runs;
    std::vector<std::int64_t> first(runs), last(runs);
    for (unsigned r = 0; r < runs; ++r) {
        first[r] = static_cast<std::int64_t>(static_cast<std::uint64_t>(low) + step * r);
        if (r > 0) last[r - 1] = static_cast<std::int64_t>(static_cast<std::uint64_t>(first[r]) - 1);
    }
    last[runs - 1] = high;
    parts.assign(runs, {});
    std::vector<Status> results(runs);
    auto read_run = [&](unsigned r, sqlite3* handle) {
        const std::uint64_t ids = static_cast<std::uint64_t>(last[r]) - static_cast<std::uint64_t>(first[r]);
        parts[r].reserve(static_cast<std::size_t>(std::min<std::uint64_t>(ids + 1, kReserveCap / runs)));
        results[r] = read_command_range(handle, first[r], last[r], parts[r]);
    };
    std::vector<std::thread> threads;
    std::vector<unsigned> here;
    for (unsigned r = 1; r < runs; ++r) {
        try {
            threads.emplace_back([&, r] {
                auto opened = sql::open_immutable(db_path);
                if (!opened.ok()) {
                    results[r] = opened.error();
                    return;
                }
                Connection own(*opened);
                read_run(r, own.handle());
            });
        } catch (const std::system_error&) {
            here.push_back(r);  // read on this thread after its own run
        }
    }
    read_run(0, db);
    for (unsigned r : here) read_run(r, db);
    for (auto& t : threads) t.join();
    // Any trouble (a damaged row, a connection that would not open) is answered by one walk in id
    // order, so the refusal is word for word the one it always was.
    for (const auto& result : results)
        if (!result.ok()) return one_walk();
    return {};
}

}  // namespace

Result<std::vector<Command>> load_commands(Connection& connection) {
    sqlite3* db = connection.handle();
    auto version = read_schema_version(connection);
    if (!version.ok()) return version.error();
    const int v = *version;
    std::vector<Command> commands;
    MURVALE_TRY(read_command_rows(db, connection, v, commands));
    if (v >= 4) MURVALE_TRY(attach_aliases(db, CommandRuns(&commands, 1)));
    // One walk: start-up reads through the unchanging-file reader below, which checks side by
    // side; here the threads' start and join would cost a busy machine more than they save.
    for (const auto& c : commands) MURVALE_TRY(validate_command_fields(c));
    return commands;
}

Result<std::vector<std::vector<Command>>> load_command_runs_of_unchanging_file(Connection& reader,
                                                                            const fs::path& db_path) {
    sqlite3* db = reader.handle();
    auto version = read_schema_version(reader);
    if (!version.ok()) return version.error();
    const int v = *version;
    auto one_list = [&]() -> Result<std::vector<std::vector<Command>>> {
        auto commands = load_commands(reader);
        if (!commands.ok()) return commands.error();
        std::vector<std::vector<Command>> runs;
        runs.push_back(std::move(*commands));
        return runs;
    };
    if (v < 4) return one_list();
    // The alias table is read on a connection of its own while this one reads the commands. Any
    // trouble there leaves the aliases to the ordered query below, with its own answer.
    std::future<std::optional<std::vector<AliasRow>>> ahead;
    try {
        ahead = std::async(std::launch::async, [path = db_path]() -> std::optional<std::vector<AliasRow>> {
            auto opened = sql::open_immutable(path);
            if (!opened.ok()) return std::nullopt;
            Connection second(*opened);
            return read_alias_rows_sorted(second.handle());
        });
    } catch (const std::system_error&) {
        return one_list();
    }
    std::vector<std::vector<Command>> runs;
    Status read = read_command_rows_in_runs(db, reader, v, db_path, runs);
    auto rows = ahead.get();
    MURVALE_TRY(read);
    if (rows) {
        VectorAliasRows walk(*rows);
        MURVALE_TRY(merge_aliases(walk, runs));
    } else {
        MURVALE_TRY(attach_aliases(db, runs));
    }
    MURVALE_TRY(validate_all(runs));
    return runs;
}

Result<std::vector<Command>> load_commands_of_unchanging_file(Connection& reader, const fs::path& db_path) {
    auto runs = load_command_runs_of_unchanging_file(reader, db_path);
    if (!runs.ok()) return runs.error();
    std::vector<Command> commands;
    for (auto& run : *runs) commands.insert(commands.end(), std::make_move_iterator(run.begin()),
                                            std::make_move_iterator(run.end()));
    return commands;
}

Result<std::map<std::int64_t, CommandUsage>> load_usage(Connection& connection) {
    auto st = sql::Statement::prepare(
        connection.handle(), "SELECT command_id,launch_count,last_launch_ms FROM command_usage ORDER BY command_id");
    if (!st.ok()) return st.error();
    std::map<std::int64_t, CommandUsage> out;
    for (;;) {
        auto row = st->step();
        if (!row.ok()) return row.error();
        if (!*row) break;
        if (st->column_type(1) != SQLITE_INTEGER || st->column_type(2) != SQLITE_INTEGER ||
            st->column_int(1) < 0 || st->column_int(2) < 0)
            return make_error("命令使用统计损坏，请保留现场并恢复备份");
        CommandUsage usage;
        usage.launch_count = static_cast<std::uint64_t>(st->column_int(1));
        usage.last_launch_ms = st->column_int(2);
        out.emplace_hint(out.end(), st->column_int(0), usage);
    }
    return out;
}

Result<Connection> open_reader(const fs::path& db_path) {
    // Immutable: it takes no locks and makes no -wal or -shm beside the file. Only for a library
    // without side files, whose whole content is then in the file itself.
    auto opened = sql::open_immutable(db_path);
    if (!opened.ok()) return opened.error();
    return Connection(*opened);
}

std::optional<FileHeader> read_file_header(const fs::path& db_path) {
    const int fd = ::open(sql::path_for_sqlite(db_path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    unsigned char header[100] = {};
    const ssize_t n = ::pread(fd, header, sizeof header, 0);
    ::close(fd);
    if (n != static_cast<ssize_t>(sizeof header) || std::memcmp(header, "SQLite format 3", 16) != 0)
        return std::nullopt;
    FileHeader out;
    // Bytes 18 and 19: the write and read format versions, 2 in WAL mode; 60 to 63: user_version.
    out.wal = header[18] == 2 && header[19] == 2;
    out.schema_version = static_cast<int>((std::uint32_t{header[60]} << 24) | (std::uint32_t{header[61]} << 16) |
                                          (std::uint32_t{header[62]} << 8) | std::uint32_t{header[63]});
    return out;
}

}  // namespace murvale::store
