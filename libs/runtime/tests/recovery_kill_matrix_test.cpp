// The kill matrix on the real file system: a child process runs a restore and is killed with
// SIGKILL before every change it makes, at every named step boundary and at random moments; a
// fresh process then resolves what it left. Each time the data directory must end with the old or
// the restored library, that library must open, the incident folder must hold what was replaced,
// and the start after that must find nothing left to do.

#include "recovery_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <random>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>

// Runs the kill child as a separate process, has it killed at a chosen change, step or moment, and
// checks that a fresh resolve run repairs what is left. An unkilled baseline run supplies the
// change count, step names and duration from which the kills are chosen. The fixture prepares the
// old library and the backup once per test and puts them back on disk before each replace run.
// After a kill, expect_next_start_resolves runs resolve twice and opens the library where one
// should be readable. StartupRollbackKill reuses all this to kill the resolve run itself.
extern char** environ;

namespace murvale::runtime::recovery::test {
namespace {

#ifdef MURVALE_RECOVERY_SANITIZED
// A passing round takes three child runs, one replace and two resolves, so 8 rounds mean 24
// processes per case and 40 rounds mean 120.
constexpr int kRandomKills = 8;
#else
constexpr int kRandomKills = 40;
#endif

// The defaults describe a run that did not finish: a killed child has no exit code, and it leaves
// changes at -1 when it dies before printing its count.
struct ChildRun {
    bool killed = false;
    int exit_code = -1;
    std::string out;
    std::vector<std::string> steps;
    long changes = -1;
    std::chrono::microseconds took{0};
};

ChildRun run_child(const std::vector<std::string>& args, const std::vector<std::string>& env, const fs::path& out_file) {
    ChildRun run;
    // The argv pointers refer to the characters of these strings, so the vector must not grow or
    // change after they are collected. The same holds for env_strings and envp.
    std::vector<std::string> full = {MURVALE_RECOVERY_KILL_CHILD};
    full.insert(full.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : full) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_strings;
    // Kill and failure settings inherited from the test's own environment are dropped, so the
    // child obeys just the ones passed in env.
    for (char** e = environ; *e; ++e)
        if (!std::string_view(*e).starts_with("MURVALE_RECOVERY_")) env_strings.emplace_back(*e);
    env_strings.insert(env_strings.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (auto& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output goes to a file, so lines written before a SIGKILL survive and no pipe has to
    // be drained. O_TRUNC removes the previous run's lines.
    posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    // posix_spawn returns the error number itself and does not report through errno.
    const int rc = ::posix_spawn(&pid, full[0].c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        ADD_FAILURE() << "spawn failed: " << rc;
        return run;
    }
    int status = 0;
    // A signal may interrupt the wait, and going on then would leave the child running while its
    // files are inspected.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Includes the time to spawn the child, so it is somewhat longer than the child's own running
    // time.
    run.took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    // Death by another signal, such as a crash, leaves killed false and exit_code -1, so it is not
    // mistaken for the planned kill.
    run.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = read_bytes(out_file);
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("step ")) run.steps.push_back(line.substr(5));
        if (line.starts_with("changes=")) run.changes = std::stol(line.substr(8));
    }
    return run;
}

// The inverse of snapshot_real: the content "<dir>" stands for a folder, and other content is
// written as a file.
void write_snapshot(const fs::path& dir, const Snapshot& files) {
    fs::create_directories(dir);
    for (const auto& [name, bytes] : files) {
        if (bytes == "<dir>") fs::create_directories(dir / name);
        else write_bytes(dir / name, bytes);
    }
}

struct MatrixCase {
    const char* name;
    const char* library;  // live (with -wal and -shm), damaged, absent
    const char* fail;     // "", "swap" or "check"
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const MatrixCase& s, std::ostream* os) { *os << s.name; }

// Builds its inputs in scratch_ and runs the child in root_, so making a library leaves no stray
// files in the directories under test. The old files are held in memory as old_, which is both the
// source for reset and the reference for what must not be lost.
class KillMatrix : public testing::TestWithParam<MatrixCase> {
protected:
    void SetUp() override {
        const std::string kind = GetParam().library;
        if (kind == "live") {
            LiveFiles live = make_live_library(scratch_.path(), 3);
            old_ = {{"murvale.db", live.db}, {"murvale.db-wal", live.wal}, {"murvale.db-shm", live.shm}};
            old_count_ = 3;
        } else if (kind == "damaged") {
            // These 8192 bytes are no database, so old_count_ stays 0. The absent case enters
            // neither branch and leaves old_ empty.
            old_["murvale.db"] = std::string(8192, 'x');
        }
        // Six commands against three in the live library, so the count alone tells which one was
        // opened.
        make_library(scratch_ / "backup.db", 6, "new");
        backup_ = read_bytes(scratch_ / "backup.db");
    }

    fs::path data() const { return root_ / "data"; }
    fs::path temp() const { return root_ / "tmp"; }
    fs::path backup_path() const { return root_ / "backups" / "commands-20240101.db"; }

    // Must run before each replace, since a killed run leaves partial files and a journal behind.
    // The output files in root_ stay and are truncated by the next run.
    void reset() {
        std::error_code ec;
        fs::remove_all(root_.path() / "data", ec);
        fs::remove_all(root_.path() / "tmp", ec);
        write_snapshot(data(), old_);
        fs::create_directories(temp());
        write_bytes(backup_path(), backup_);
    }

    // Adds the case's injected failure to a replace run. resolve does not go through here, so the
    // start after a kill works with a healthy file layer.
    std::vector<std::string> env(std::vector<std::string> extra) const {
        if (*GetParam().fail) extra.push_back(std::string("MURVALE_RECOVERY_FAIL=") + GetParam().fail);
        return extra;
    }

    ChildRun replace(std::vector<std::string> extra_env) {
        return run_child({"replace", data().string(), backup_path().string(), temp().string()}, env(std::move(extra_env)),
                         root_ / "replace.out");
    }
    ChildRun resolve(std::vector<std::string> extra_env = {}) {
        return run_child({"resolve", data().string(), temp().string()}, std::move(extra_env), root_ / "resolve.out");
    }

    // The next start after a stop: no person needed, nothing lost, the library opens.
    void expect_next_start_resolves(const std::string& where, std::optional<Ending> expected = std::nullopt) {
        // A new process shares no memory with the killed one, so it can rely just on what is on
        // disk.
        ChildRun r = resolve();
        ASSERT_EQ(r.exit_code, 0) << where << ": resolution refused:\n" << r.out;
        Ending ending;
        // Also reports through ending which of the two libraries remained, which the checks below
        // depend on.
        ASSERT_TRUE(resolved_without_loss(snapshot_real(data()), old_, backup_, &ending)) << where << "\n" << r.out;
        if (expected) {
            ASSERT_EQ(ending, *expected) << where;
        }
        ChildRun again = resolve();
        // The child prints "ok " followed by the resolution's text, so a space directly before the
        // newline means the text was empty and there was nothing left to resolve.
        ASSERT_NE(again.out.find("result=ok \n"), std::string::npos) << where << ": the start after found more:\n"
                                                                     << again.out;
        const fs::path db = data() / "murvale.db";
        // A damaged or absent old library cannot be opened even when it was kept correctly, so
        // those endings skip the opening. With the live case, old_count_ is 3 and both endings are
        // opened.
        if (ending == Ending::new_library || old_count_ > 0) {
            ASSERT_TRUE(store::preflight_database_copy(db).ok()) << where;
            auto conn = store::open_store(db);
            ASSERT_TRUE(conn.ok()) << where << ": " << conn.message();
            auto commands = store::load_commands(*conn);
            ASSERT_TRUE(commands.ok()) << where;
            EXPECT_EQ(commands->size(), ending == Ending::new_library ? 6u : old_count_) << where;
        }
    }

    TempDir scratch_, root_;
    Snapshot old_;
    std::size_t old_count_ = 0;
    std::string backup_;
};

TEST_P(KillMatrix, EveryKillOfARestoreIsResolvedAtTheNextStart) {
    const bool fails = *GetParam().fail != '\0';
    reset();
    const ChildRun baseline = replace({});
    ASSERT_EQ(baseline.exit_code, fails ? 2 : 0) << baseline.out;
    // Guards the loop below: with changes at -1 or 0 it would run no round and the test would pass
    // without a kill.
    ASSERT_GT(baseline.changes, 20) << baseline.out;
    RecordProperty("changes", static_cast<int>(baseline.changes));
    RecordProperty("steps", static_cast<int>(baseline.steps.size()));
    // Exit code 2 alone does not show a rollback, so the error text must also say that the
    // original database was put back.
    if (fails) {
        ASSERT_NE(baseline.out.find("原数据库已回退"), std::string::npos) << baseline.out;
    }
    ASSERT_TRUE(resolved_without_loss(snapshot_real(data()), old_, backup_)) << baseline.out;
    // The named boundaries are the engine's own, and a finished restore passes all of them.
    for (const std::string& step : baseline.steps) {
        const bool known = std::find(kReplacementSteps.begin(), kReplacementSteps.end(), step) !=
                               kReplacementSteps.end() ||
                           std::find(kResolutionSteps.begin(), kResolutionSteps.end(), step) != kResolutionSteps.end();
        EXPECT_TRUE(known) << step;
    }
    // A successful restore must pass the boundaries in exactly this order. A failing one takes the
    // rollback path, so its step names are just checked to be known.
    if (!fails) {
        std::vector<std::string> expected(kReplacementSteps.begin(), kReplacementSteps.end());
        if (old_.empty()) std::erase(expected, "library-displaced");  // nothing to move aside
        EXPECT_EQ(baseline.steps, expected);
    }

    // Before every change the restore makes.
    for (long k = 1; k <= baseline.changes; ++k) {
        reset();
        const ChildRun run = replace({"MURVALE_RECOVERY_KILL_CHANGE=" + std::to_string(k)});
        // A child that made fewer changes than the baseline would end by itself and fail here, so
        // the change count has to be repeatable.
        ASSERT_TRUE(run.killed) << "change " << k << ":\n" << run.out;
        expect_next_start_resolves("killed before change " + std::to_string(k));
        // A fatal assertion inside the helper returns from the helper alone; without this check
        // the loop would carry on after a failure.
        if (HasFatalFailure()) return;
    }

    // At every named step boundary the restore passed.
    for (const std::string& step : baseline.steps) {
        reset();
        const ChildRun run = replace({"MURVALE_RECOVERY_KILL_STEP=" + step});
        ASSERT_TRUE(run.killed) << step << ":\n" << run.out;
        // At these two boundaries a successful restore counts as finished, so going back to the
        // old library would be wrong. Earlier boundaries, and cases with an injected failure, may
        // end with either library.
        const bool finished = step == "journal-removed" || step == "restore-finished";
        expect_next_start_resolves("killed at step " + step,
                                   finished && !fails ? std::optional<Ending>(Ending::new_library) : std::nullopt);
        if (HasFatalFailure()) return;
    }

    // At random moments, also inside a write or a copy.
    std::mt19937 random(static_cast<unsigned>(std::hash<std::string>{}(GetParam().name)));
    std::uniform_int_distribution<long> moment(0, static_cast<long>(baseline.took.count()));
    // The kill is not asserted here: a late moment can come after the child has ended, and 0
    // starts no kill thread at all. The state must resolve in those rounds too.
    for (int i = 0; i < kRandomKills; ++i) {
        reset();
        const long us = moment(random);
        (void)replace({"MURVALE_RECOVERY_KILL_AFTER_US=" + std::to_string(us)});
        expect_next_start_resolves("killed after " + std::to_string(us) + " us");
        if (HasFatalFailure()) return;
    }
}

// Pairs the three starting states with a plain restore, then adds a failing swap or check to some
// of them. The last argument turns the case name into the test name, so names may hold just
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Recovery, KillMatrix,
                         testing::Values(MatrixCase{"live", "live", ""}, MatrixCase{"damaged", "damaged", ""},
                                         MatrixCase{"absent", "absent", ""}, MatrixCase{"live_check_fails", "live", "check"},
                                         MatrixCase{"damaged_swap_fails", "damaged", "swap"},
                                         MatrixCase{"absent_check_fails", "absent", "check"}),
                         [](const testing::TestParamInfo<MatrixCase>& info) { return std::string(info.param.name); });

// The start-up resolution itself killed while it rolls back a restore whose new library is
// damaged: every stop of the rollback, including the one right after the old library moved back,
// resolves at the start after.
class StartupRollbackKill : public KillMatrix {};

TEST_P(StartupRollbackKill, EveryKillOfTheRollbackIsResolvedAtTheNextStart) {
    reset();
    // Stops the restore with the new library in place and its journal still on disk.
    const ChildRun interrupted = replace({"MURVALE_RECOVERY_KILL_STEP=backup-in-place"});
    ASSERT_TRUE(interrupted.killed) << interrupted.out;
    // Bytes that are no database replace the new library, so resolve has to roll back instead of
    // finishing the restore.
    write_bytes(data() / "murvale.db", std::string(4096, 'z'));  // the new library did not survive
    // Keeps this damaged state, so each round below starts from identical files without running a
    // restore again.
    const Snapshot scene = snapshot_real(data());

    const ChildRun baseline = resolve();
    ASSERT_EQ(baseline.exit_code, 0) << baseline.out;
    // Makes sure the baseline really took the rollback path; otherwise the kills below would test
    // a different one.
    ASSERT_NE(baseline.out.find("rollback-journal-rewound"), std::string::npos) << baseline.out;
    ASSERT_TRUE(resolved_without_loss(snapshot_real(data()), old_, backup_)) << baseline.out;

    for (long k = 1; k <= baseline.changes; ++k) {
        std::error_code ec;
        fs::remove_all(data(), ec);
        write_snapshot(data(), scene);
        const ChildRun run = resolve({"MURVALE_RECOVERY_KILL_CHANGE=" + std::to_string(k)});
        ASSERT_TRUE(run.killed) << "change " << k << ":\n" << run.out;
        // The new library is beyond use in this scene, so the old state is the one accepted
        // ending, wherever the rollback was stopped.
        expect_next_start_resolves("resolution killed before change " + std::to_string(k), Ending::old_library);
        if (HasFatalFailure()) return;
    }
}

// No failure is injected in these cases; the overwritten library is what sets off the rollback.
INSTANTIATE_TEST_SUITE_P(Recovery, StartupRollbackKill,
                         testing::Values(MatrixCase{"live", "live", ""}, MatrixCase{"damaged", "damaged", ""},
                                         MatrixCase{"absent", "absent", ""}),
                         [](const testing::TestParamInfo<MatrixCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace murvale::runtime::recovery::test
