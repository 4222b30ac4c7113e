#include "murvale/store/library.h"

#include "command_codec.h"
#include "murvale/core/command_rules.h"
#include "murvale/core/normalize.h"
#include "murvale/platform/fs.h"
#include "schema.h"
#include "sql.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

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

// Both lists come in ascending command id, so the alias rows are matched in one merge walk.
Status attach_aliases(sqlite3* db, std::vector<Command>& commands) {
    auto st = sql::Statement::prepare(
        db, "SELECT command_id,ordinal,alias,alias_norm FROM command_aliases ORDER BY command_id,ordinal");
    if (!st.ok()) return st.error();
    const Error inconsistent = make_error("命令别名注册表不一致，请保留原库并恢复备份");

    auto row = st->step();
    if (!row.ok()) return row.error();
    auto check_types = [&]() -> Status {
        if (st->column_type(0) != SQLITE_INTEGER || st->column_type(1) != SQLITE_INTEGER ||
            st->column_type(2) != SQLITE_TEXT || st->column_type(3) != SQLITE_TEXT)
            return inconsistent;
        return {};
    };
    bool orphans = false;
    for (auto& command : commands) {
        while (*row && st->column_int(0) < command.id) {
            orphans = true;
            row = st->step();
            if (!row.ok()) return row.error();
        }
        if (!*row || st->column_int(0) != command.id)
            return make_error("命令缺少别名注册记录，请保留原库并恢复备份");
        std::int64_t position = 0;
        while (*row && st->column_int(0) == command.id) {
            MURVALE_TRY(check_types());
            if (st->column_int(1) != position) return inconsistent;
            const std::string_view alias = st->column_view(2);
            if (normalize_alias(alias) != st->column_view(3)) return inconsistent;
            if (position == 0) {
                if (alias != command.alias) return inconsistent;
            } else {
                command.extra_aliases.emplace_back(alias);
            }
            ++position;
            row = st->step();
            if (!row.ok()) return row.error();
        }
    }
    if (orphans || *row) return make_error("存在没有所属命令的别名记录，请保留原库");
    return {};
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

Result<Connection> open_store(const fs::path& db_path_in) {
    const fs::path db_path = sql::path_for_sqlite(db_path_in);
    if (db_path.has_parent_path()) MURVALE_TRY(platform::ensure_private_dir(db_path.parent_path()));
    MURVALE_TRY(prepare_library_file(db_path));
    auto opened = sql::open_database(
        db_path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
    // SQLite's own text stays after ours, as in every other refusal.
    if (!opened.ok()) return make_error(std::string(kOpenFailedPrefix) + opened.message());
    Connection connection(*opened);
    sqlite3* db = connection.handle();

    auto version = read_schema_version(connection);
    if (!version.ok()) return make_error("读取命令库失败：" + version.message());
    const int v = *version;
    // Everything up to the journal-mode switch only reads: a newer, foreign or damaged file is
    // refused byte for byte as it was.
    if (v > kSchemaVersion) return make_error("数据库由更新版本创建，拒绝降级写入");
    MURVALE_TRY(check_library_tables(db, v));
    if (v >= 1) MURVALE_TRY(require_quick_check_ok(connection));
    if (v >= 1 && v < kSchemaVersion) MURVALE_TRY(write_schema_backup(db, db_path, v));

    MURVALE_TRY(sql::exec(db, "PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;"));
    MURVALE_TRY(sql::exec(db, "PRAGMA journal_mode=WAL;"));
    if (v < kSchemaVersion) {
        MURVALE_TRY(upgrade_schema(db, v));
        MURVALE_TRY(require_quick_check_ok(connection));
    }
    return connection;
}

Result<std::vector<Command>> load_commands(Connection& connection) {
    sqlite3* db = connection.handle();
    auto version = read_schema_version(connection);
    if (!version.ok()) return version.error();
    const int v = *version;

    const char* query =
        v < 2   ? "SELECT id,alias,title,target,kind,args,enabled,revision,'','{}','' FROM commands ORDER BY id"
        : v < 4 ? "SELECT id,alias,title,target,kind,args,enabled,revision,working_dir,env,'' FROM commands ORDER BY id"
                : "SELECT id,alias,title,target,kind,args,enabled,revision,working_dir,env,category FROM commands "
                  "ORDER BY id";
    std::vector<Command> commands;
    {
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
    }
    if (v >= 4) MURVALE_TRY(attach_aliases(db, commands));
    for (const auto& c : commands) MURVALE_TRY(validate_command_fields(c));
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
