// Crash safety: a child process runs a save, a batch, an import or an upgrade and is killed with
// SIGKILL before one of its file changes. Every point is tried, then random ones; afterwards the
// library must pass the preflight, open, load, and hold exactly the old or the new state.

#include "crash_ops.h"
#include "store_test_util.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <random>
#include <set>

// Handed to posix_spawn so that the child gets the same environment as the test.
extern char** environ;

namespace murvale::store::test {
namespace {

#ifdef MURVALE_STORE_SANITIZED
// The number of kills per operation. Each one costs a process start and a full check of the
// library, so the sanitized build does fewer.
constexpr int kIterations = 40;
#else
constexpr int kIterations = 300;
#endif

using UidNames = std::map<std::string, std::string>;

// The whole logical content of a library, with what is random or timed (record ids, update
// times, the install id) replaced by stable names, so two runs of one operation compare equal.
std::string logical_dump(const fs::path& db, const UidNames& known_uids) {
    RawDb raw(db);
    std::string out = "user_version " + raw.value("PRAGMA user_version") + "\n";
    // Collects the tables that exist, because a library from before the upgrade lacks some of
    // those dumped below.
    std::set<std::string> tables;
    for (const auto& r : raw.rows("SELECT type,name,sql FROM sqlite_master ORDER BY type,name")) {
        out += r[0] + " " + r[1] + " " + r[2] + "\n";
        if (r[0] == "table") tables.insert(r[1]);
    }
    // Starts from the names known before the operation. The uid of a deleted command is no longer
    // in command_sync but can still stand in the outbox, and would otherwise have no stable name.
    UidNames uids = known_uids;
    if (tables.count("command_sync"))
        for (const auto& r : raw.rows("SELECT uid,command_id FROM command_sync")) uids[r[0]] = "uid-of-" + r[1];
    auto uid_name = [&](const std::string& uid) {
        auto it = uids.find(uid);
        // A uid without a name keeps its raw text, so it shows up as a difference between two runs
        // and is not hidden.
        return it == uids.end() ? "unknown-uid:" + uid : it->second;
    };
    auto table = [&](const std::string& name, const std::string& query, auto&& format) {
        if (!tables.count(name)) return;
        out += "[" + name + "]\n";
        for (const auto& r : raw.rows(query)) out += format(r) + "\n";
    };
    auto join = [](const std::vector<std::string>& r) {
        std::string line;
        for (const auto& v : r) line += v + "|";
        return line;
    };
    // Selecting every column means that a changed value anywhere in the row counts, and the fixed
    // order makes equal contents give equal text.
    table("commands", "SELECT * FROM commands ORDER BY id", join);
    table("command_aliases", "SELECT * FROM command_aliases ORDER BY command_id,ordinal", join);
    table("command_usage", "SELECT * FROM command_usage ORDER BY command_id", join);
    // Leaves out the uid and the update time, which differ from run to run.
    table("command_sync", "SELECT command_id,origin FROM command_sync ORDER BY command_id", join);
    table("sync_kv", "SELECT key,value FROM sync_kv ORDER BY key", [](const std::vector<std::string>& r) {
        return r[0] + "=" + (r[0] == "install_id" ? std::string("<install id>") : r[1]);
    });
    table("sync_outbox", "SELECT uid,seq,deleted,usage_only FROM sync_outbox ORDER BY seq",
          [&](const std::vector<std::string>& r) { return uid_name(r[0]) + "|" + r[1] + "|" + r[2] + "|" + r[3]; });
    table("sync_base", "SELECT * FROM sync_base ORDER BY space_id,record_id", join);
    // The AUTOINCREMENT counters are part of the state too: one that moved without its row would
    // show a half-applied change.
    table("sqlite_sequence", "SELECT * FROM sqlite_sequence ORDER BY name", join);
    return out;
}

// Gives an empty map for a library that has no command_sync table yet.
UidNames uid_names(const fs::path& db) {
    RawDb raw(db);
    UidNames out;
    if (raw.value("SELECT count(*) FROM sqlite_master WHERE name='command_sync'") == "1")
        for (const auto& r : raw.rows("SELECT uid,command_id FROM command_sync")) out[r[0]] = "uid-of-" + r[1];
    return out;
}

// The -1 values mean "not reported". A killed child leaves both at -1, since it neither exits
// normally nor gets to print its event count.
struct ChildRun {
    bool killed = false;
    int exit_code = -1;
    long events = -1;
    std::string error;
};

// Runs the child to its end, with its output going to two files beside the database. The names are
// fixed, so two children must not share a directory at the same time.
ChildRun run_child(crash::Op op, const fs::path& db, long kill_at) {
    const fs::path out_file = db.parent_path() / "child.out";
    const fs::path err_file = db.parent_path() / "child.err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string program = MURVALE_STORE_CRASH_CHILD;
    std::string op_text = crash::op_name(op);
    std::string db_text = db.string();
    std::string at_text = std::to_string(kill_at);
    // argv needs writable character pointers, so the strings above own the text and have to live
    // until the spawn call returns.
    char* argv[] = {program.data(), op_text.data(), db_text.data(), at_text.data(), nullptr};
    pid_t pid = 0;
    ChildRun run;
    if (::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ) != 0) {
        ADD_FAILURE() << "cannot start " << program;
        posix_spawn_file_actions_destroy(&actions);
        return run;
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // A signal can interrupt the wait; only that case is retried.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Only SIGKILL counts as the planned death. A child that dies of another signal, such as a
    // segmentation fault, has killed false and exit code -1, and the matrix fails on it.
    run.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
    const std::string out = read_bytes(out_file);
    if (auto p = out.find("events="); p != std::string::npos) run.events = std::stol(out.substr(p + 7));
    run.error = read_bytes(err_file);
    fs::remove(out_file);
    fs::remove(err_file);
    return run;
}

class CrashMatrix : public ::testing::Test {
protected:
    // Kills the child at every file change it makes (sampled evenly when there are more of them
    // than iterations), then at random ones, and checks the library after each.
    void run_matrix(crash::Op op) {
        const fs::path fixture = work / "fixture.db";
        // Only the main file is copied, so the connection that built the fixture must be closed by
        // now; changes still in a write-ahead log would be missing from every run.
        const std::string fixture_bytes = read_bytes(fixture);
        const UidNames old_uids = uid_names(fixture);
        const std::string old_state = logical_dump(fixture, old_uids);

        // Reference: the same operation, uninterrupted.
        const fs::path ref_dir = work / "reference";
        fs::create_directory(ref_dir);
        write_bytes(ref_dir / "murvale.db", fixture_bytes);
        // Zero lets the child finish, and its event count then gives the range of kill points.
        const ChildRun ref = run_child(op, ref_dir / "murvale.db", 0);
        ASSERT_EQ(ref.exit_code, 0) << ref.error;
        ASSERT_GT(ref.events, 0);
        const std::string new_state = logical_dump(ref_dir / "murvale.db", old_uids);
        // If both states looked alike, the check for old or new further down could not tell them
        // apart.
        ASSERT_NE(old_state, new_state);

        std::vector<long> points;
        const long total = ref.events;
        const long sweep = std::min<long>(total, kIterations / 2);
        // Spreads the points over 1 to total. With 600 changes and a sweep of 150 they are 1, 5, 9
        // and so on up to 597; with no more changes than the sweep allows, i * total / sweep is i
        // and each change is hit once.
        for (long i = 0; i < sweep; ++i) points.push_back(1 + i * total / sweep);
        // Seeded from the total and the operation, so a failing run can be repeated with the same
        // random points.
        std::mt19937 rng(static_cast<unsigned>(total) * 31u + static_cast<unsigned>(op));
        while (static_cast<int>(points.size()) < kIterations) points.push_back(1 + static_cast<long>(rng() % total));

        int saw_old = 0, saw_new = 0;
        for (std::size_t i = 0; i < points.size(); ++i) {
            const long at = points[i];
            SCOPED_TRACE("killed before file change " + std::to_string(at) + " of " + std::to_string(total));
            const fs::path dir = work / ("run-" + std::to_string(i));
            fs::create_directory(dir);
            const fs::path db = dir / "murvale.db";
            write_bytes(db, fixture_bytes);

            const ChildRun run = run_child(op, db, at);
            // Each point is at most the reference count, so a child that survives made fewer
            // changes than the reference run did.
            ASSERT_TRUE(run.killed) << "exit " << run.exit_code << " " << run.error;

            // Comes first, so that it judges the files just as the kill left them.
            auto pre = preflight_database_copy(db);
            ASSERT_TRUE(pre.ok()) << pre.message();
            // Taken before open_store, because opening would complete an interrupted upgrade and
            // hide which state the crash left.
            const std::string state = logical_dump(db, old_uids);
            const bool is_old = state == old_state;
            const bool is_new = state == new_state;
            ASSERT_TRUE(is_old || is_new) << "a mixed state:\n" << state;
            saw_old += is_old;
            saw_new += is_new;

            auto conn = open_store(db);
            ASSERT_TRUE(conn.ok()) << conn.message();
            ASSERT_TRUE(load_commands(*conn).ok());
            ASSERT_TRUE(load_usage(*conn).ok());
            ASSERT_TRUE(read_outbox(*conn, 1000, true).ok());
            conn->close();
            // Opening finishes an interrupted upgrade; everything else opens as it was found.
            EXPECT_EQ(logical_dump(db, old_uids), op == crash::Op::upgrade ? new_state : state);
            fs::remove_all(dir);
        }
        std::printf("%s: %zu kills over %ld file changes: %d old, %d new\n", crash::op_name(op), points.size(), total,
                    saw_old, saw_new);
        // Both sides of the commit were reached.
        EXPECT_GT(saw_old, 0);
        EXPECT_GT(saw_new, 0);
    }

    void make_fixture_library() {
        Connection conn = open_ok(work / "fixture.db");
        ImportPlan plan;
        for (int i = 0; i < 60; ++i) {
            // The 200 added characters bring the 60 titles to over 12,000 bytes, more than one
            // page at SQLite's default size, so an operation has several pages to write.
            Command c = make_command("cmd-" + std::to_string(i), "命令 " + std::to_string(i) + std::string(200, 'x'),
                                     "C:\\Apps\\" + std::to_string(i) + ".exe", {"e" + std::to_string(i)});
            // Every fourth command, 15 of the 60, becomes a program, the kind that may carry
            // arguments.
            if (i % 4 == 0) {
                c.kind = CommandKind::program;
                c.args = {"--id", std::to_string(i)};
            }
            plan.additions.push_back(std::move(c));
        }
        ASSERT_TRUE(apply_import(conn, plan).ok());
        // Counts on the first import into a new library having handed out the ids 1 to 10.
        for (int i = 1; i <= 10; ++i) ASSERT_TRUE(record_launch(conn, i, 1000 * i).ok());
        ASSERT_TRUE(write_sync_kv(conn, {{"sync_enabled", std::string("1")}}).ok());
    }

    TempDir work;
};

TEST_F(CrashMatrix, SaveIsOldOrNew) {
    make_fixture_library();
    run_matrix(crash::Op::save);
}

TEST_F(CrashMatrix, BatchIsOldOrNew) {
    make_fixture_library();
    run_matrix(crash::Op::batch);
}

TEST_F(CrashMatrix, ImportIsOldOrNew) {
    make_fixture_library();
    run_matrix(crash::Op::import);
}

TEST_F(CrashMatrix, UpgradeIsOldOrNew) {
    {
        // The inner block closes this connection before run_matrix copies the file.
        RawDb raw(work / "fixture.db");
        raw.exec(read_data_file("library_v3.sql"));
        // Counts i from 1 to 80 and adds one row for each, so i = 7 gives alias old-7 at revision
        // 7. The varied revisions make it visible in the dump if rows get mixed up.
        raw.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<80) "
                 "INSERT INTO commands(alias,alias_norm,title,target,kind,args,enabled,revision,working_dir,env) "
                 "SELECT 'old-'||i,'old-'||i,'旧命令 '||i,'C:\\old\\'||i||'.exe','\"open\"','[]',1,i,'','{}' FROM n");
    }
    run_matrix(crash::Op::upgrade);
}

}  // namespace
}  // namespace murvale::store::test
