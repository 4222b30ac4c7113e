/*
 * Drives the launcher and manager windows through a scripted run and writes a JSON report when it
 * succeeds. A timer calls run_smoke_stage, which checks the end state, the time limit and the
 * launcher, then hands the current stage to run_stage. The stages build on one another: a save is
 * invoked in one and its result checked in the next, once the manager is no longer busy. A failure
 * is final, and after the last stage finish() counts the backups and writes the report.
 */
#include "startup/smoke_test.h"

#include "murvale/core/os_error.h"

#include "murvale/core/json.h"
#include "murvale/platform/clock.h"
#include "murvale/platform/fs.h"
#include "murvale/runtime/command_index.h"

#include <QTimer>

#include <algorithm>
#include <cctype>
#include <system_error>

namespace murvale::app {

namespace fs = std::filesystem;

namespace {

// The size is passed along because a string_view need not end in a zero byte.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

std::string upper_ascii(std::string_view s) {
    std::string out(s);
    // toupper is undefined for negative values other than EOF, and a plain char of a UTF-8
    // sequence can be negative; hence the unsigned char.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return out;
}

std::vector<RankedMatch> smoke_matches(const runtime::RuntimeService& service) {
    // With room for eight matches, a result of exactly one shows that no second command with this
    // alias turned up.
    return runtime::search_commands(service, kSmokeAlias, 8);
}

std::optional<Command> stored_smoke_command(const runtime::RuntimeService& service) {
    // Reads the command list and not the search, because stage 6 needs the command while it is
    // disabled and the search leaves it out.
    for (Command& c : runtime::list_commands(service))
        if (c.alias == kSmokeAlias) return std::move(c);
    return std::nullopt;
}

int listed_rows(const ManagerView& manager) { return manager.rows() ? manager.rows()->count() : 0; }

// A row selection may ask about the unsaved draft first; the test lets the selection go ahead.
void select_first_row(ManagerView& manager) {
    manager.invoke_row_clicked(0);
    // The button text tells the unsaved-draft question from other confirmations, which are left
    // unanswered.
    if (manager.confirm_visible() && manager.confirm_discard_text() == QStringLiteral("不保存"))
        manager.invoke_discard_draft();
}

// Directory entries until the first one that cannot be read; the system's text when the folder
// itself cannot be listed.
Result<std::size_t> count_backups(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return make_error(os_error_text(ec));
    std::size_t n = 0;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        ++n;
    }
    return n;
}

}  // namespace

SmokeTest::SmokeTest(SmokeTestSetup setup) : setup_(std::move(setup)) {
    if (!setup_.clock_ms) setup_.clock_ms = [] { return platform::monotonic_millis(); };
    // The time limit counts from construction, so the wait for the first tick is part of it.
    start_ms_ = setup_.clock_ms();
}

SmokeTest::Tick SmokeTest::fail(std::string text) {
    ended_ = true;
    failure_ = std::move(text);
    return Tick::failed;
}

SmokeTest::Tick SmokeTest::pass(const char* check) {
    // A null name advances the stage without adding a line to the report's checks.
    if (check) checks_.emplace_back(check);
    ++stage_;
    return Tick::advanced;
}

SmokeTest::Tick SmokeTest::run_smoke_stage() {
    // After the end further ticks repeat the same outcome and do not run a stage again; an empty
    // failure text stands for success.
    if (ended_) return failure_.empty() ? Tick::finished : Tick::failed;
    const std::uint64_t elapsed_ms = setup_.clock_ms() - start_ms_;
    // Whole seconds are compared: 30,999 ms gives 30 and goes on, 31,000 ms gives 31 and fails.
    // This also ends a run whose manager stays busy, since a waiting stage has no limit of its
    // own.
    if (elapsed_ms / 1000 > 30) return fail("smoke timed out at stage " + std::to_string(stage_));
    if (!setup_.launcher) return fail("launcher dropped");
    // peek() may give no controller; the null manager passed on is an error just for the stages
    // that need one.
    const ManagerController* controller = setup_.manager ? setup_.manager->peek() : nullptr;
    return run_stage(controller ? controller->window.get() : nullptr);
}

SmokeTest::Tick SmokeTest::run_stage(ManagerView* manager) {
    LauncherWindow& launcher = *setup_.launcher;
    const runtime::RuntimeService& service = setup_.service;
    // Stages 0 and 1 work on the launcher before the manager is needed, and finish() runs after
    // stage 8 has closed it.
    const bool needs_manager = stage_ >= 2 && stage_ <= 8;
    if (needs_manager && !manager) return fail("manager absent");
    // Each of these stages checks a save invoked by the one before it (2, 3, 5 and 6), so it must
    // not look until the manager has finished.
    const bool waiting = stage_ == 3 || stage_ == 4 || stage_ == 6 || stage_ == 7;
    if (waiting && manager->busy()) return Tick::waited;

    switch (stage_) {
    case 0:
        launcher_window_probe(launcher, QStringLiteral("jsq"));
        if (launcher.result_count() != 1) return fail("pinyin search");
        return pass("pinyin");
    case 1:
        launcher_window_probe(launcher, qs(kSmokeUnmatchedQuery));
        if (launcher.result_count() != 0) return fail("unmatched search");
        // Launching with no result is expected to open the manager with the query as the new
        // alias. Stage 2 checks that on the next tick and fails at once if there is no manager.
        launcher.invoke_launch_row(0);
        return pass();
    case 2:
        if (manager->draft_alias() != qs(kSmokeUnmatchedQuery)) return fail("prefill");
        manager->set_draft_alias(qs(kSmokeAlias));
        manager->set_draft_title(QStringLiteral("验收命令"));
        manager->set_draft_target(QStringLiteral("Z:/not-yet-existing.exe"));
        manager->invoke_save();
        return pass("unmatched opens manager with prefill");
    case 3: {
        // The save counts as done when the draft is clean, is marked as saved and the search finds
        // the command exactly once.
        if (manager->dirty() || !manager->draft_is_saved() || smoke_matches(service).size() != 1)
            return fail("commit: " + manager->status_text().toStdString());
        manager->invoke_new_command();
        manager->set_draft_alias(qs(upper_ascii(kSmokeAlias)));
        manager->set_draft_target(QStringLiteral("different.exe"));
        manager->invoke_save();  // the same alias in other letter case: must be refused
        return pass("commit and backup");
    }
    case 4: {
        const auto matches = smoke_matches(service);
        // Both sides of the refusal are checked: the draft keeps the rejected alias and target,
        // while the store still has the one command with its first target.
        if (manager->draft_alias() != qs(upper_ascii(kSmokeAlias)) ||
            manager->draft_target() != QStringLiteral("different.exe") || matches.size() != 1 ||
            matches.front().command.target != "Z:/not-yet-existing.exe")
            return fail("duplicate protection");
        manager->set_search_text(qs(kSmokeAlias));
        manager->invoke_filter_changed(qs(kSmokeAlias));
        return pass("duplicate rejected without overwrite");
    }
    case 5:
        if (listed_rows(*manager) != 1) return fail("management filter");
        // The draft refused in stage 3 is still unsaved, so this selection may bring up the
        // discard question.
        select_first_row(*manager);
        manager->set_draft_title(QStringLiteral("编辑后"));
        manager->set_draft_enabled(false);
        manager->invoke_save();
        return pass();
    case 6: {
        // A disabled command must vanish from the search but keep its row in the manager.
        if (!smoke_matches(service).empty() || listed_rows(*manager) != 1) return fail("disabled management entry");
        checks_.emplace_back("edit and disable; manager retains entry");
        select_first_row(*manager);
        manager->set_draft_enabled(true);
        manager->set_draft_kind(1);
        manager->set_draft_env(QStringLiteral("bad environment"));
        manager->invoke_save();  // a line without "=": refused before anything is stored
        // Read straight after the save without waiting for the manager. The draft asked for an
        // enabled command of another kind, so a stored command that is still disabled, of kind
        // open and without environment shows that nothing of the refused draft got through. The
        // bad text must also stay in the draft.
        auto stored = stored_smoke_command(service);
        if (!stored) return fail("validated command missing");
        if (stored->enabled || stored->kind != CommandKind::open || !stored->env.empty() ||
            manager->draft_env() != QStringLiteral("bad environment"))
            return fail("argument validation");
        QString env = QStringLiteral("MURVALE_SMOKE=中文");
        // With a fixture the command points at a real program, and the capture path is the
        // fixture's with its extension replaced: /tmp/probe.sh gives /tmp/probe.capture. Without
        // one the earlier target stays.
        if (setup_.launch_fixture) {
            const fs::path fixture = *setup_.launch_fixture;
            fs::path capture = fixture;
            capture.replace_extension("capture");
            manager->set_draft_target(QString::fromStdString(fixture.string()));
            manager->set_draft_workdir(QString::fromStdString(fixture.parent_path().string()));
            env += QStringLiteral("\nMURVALE_CAPTURE=") + QString::fromStdString(capture.string());
        }
        manager->set_draft_env(env);
        // The space inside the first argument is deliberate test data: stage 7 expects two
        // arguments back, not three.
        manager->set_draft_args({QStringLiteral("hello world"), QStringLiteral("中文")});
        manager->invoke_save();
        return pass();
    }
    case 7: {
        // Found through the search again, which also shows that the command was enabled by the
        // last save.
        const auto matches = smoke_matches(service);
        if (matches.empty() || matches.front().command.args != std::vector<std::string>{"hello world", "中文"})
            return fail("args round trip");
        return pass("argument rows and environment validation/round trip");
    }
    case 8:
        // Closes through the handler for a close request, so the test covers that handling too,
        // and then expects the slot to report the manager as closed.
        handle_manager_close_request(setup_.manager);
        if (setup_.manager->is_open()) return fail("manager release");
        launcher_window_probe(launcher, QStringLiteral("note"));
        launcher.invoke_open_about();
        return pass("manager released on close");
    default:
        return finish();
    }
}

SmokeTest::Tick SmokeTest::finish() {
    // Counted after all the saves of the run; an empty folder fails the test even though the
    // stages passed.
    auto backups = count_backups(setup_.data_dir / "backups");
    if (!backups) return fail(backups.message());
    if (*backups == 0) return fail("backups missing");
    json::Json checks = json::Json::array();
    for (const std::string& c : checks_) checks.push_back(c);
    auto dir = json::path_text(setup_.data_dir);
    if (!dir) return fail(dir.message());
    json::Json report{{"backup_count", *backups},
                      {"boundary", std::string(kSmokeBoundary)},
                      {"checks", std::move(checks)},
                      {"data_dir", *dir},
                      {"passed", true}};
    auto text = json::write(report, {true, true});
    if (!text) return fail(text.message());
    const fs::path target(setup_.report_path);
    fs::path temp = target;
    // The temporary lies beside the target, so the final rename stays within one file system. A
    // leftover of an interrupted run is removed first.
    temp += ".partial";
    std::error_code ec;
    fs::remove(temp, ec);
    Status written = platform::replace_file_atomically(temp, target, *text);
    if (!written) return fail(written.message());
    // Set after the report is in place, so a finished test always has its report; a failed write
    // ends in fail() instead.
    ended_ = true;
    return Tick::finished;
}

std::shared_ptr<SmokeTest> start_smoke_test(SmokeTestSetup setup, QObject* parent,
                                            std::function<void(std::optional<std::string>)> on_end) {
    auto test = std::make_shared<SmokeTest>(std::move(setup));
    auto* timer = new QTimer(parent);
    timer->setInterval(kSmokeTickMs);
    // The callback shares ownership of the test, so the test lives as long as the connection even
    // if the caller drops the returned pointer. The timer itself belongs to `parent`.
    QObject::connect(timer, &QTimer::timeout, timer, [test, timer, on_end = std::move(on_end)] {
        const SmokeTest::Tick tick = test->run_smoke_stage();
        // Both a waiting and an advancing tick keep the timer running; the next tick repeats the
        // stage or takes the following one.
        if (tick != SmokeTest::Tick::failed && tick != SmokeTest::Tick::finished) return;
        // The test stays in its last stage until the loop ends; the timer has nothing more to do.
        timer->stop();
        // The timer is stopped before this call, so on_end runs once even if it enters an event
        // loop. It gets the failure text, or nothing on success.
        on_end(tick == SmokeTest::Tick::failed ? std::optional<std::string>(test->failure()) : std::nullopt);
    });
    timer->start();
    return test;
}

}  // namespace murvale::app
