// Whole roads through the review over the real runtime data service: a file read and committed
// behind one backup, the library changing before the commit, a full store queue, background
// workers that end without a reply, stopping to wait, and more dropped files than one review takes.

#include "review_test_support.h"

#include "integration/folder_discovery.h"

#include <algorithm>

namespace murvale::app::testing {
namespace {

using import::ReviewSourceKind;

// A file whose one command has an 8 MiB title: the row is refused, and the list and the detail
// panel get an excerpt, never the whole field.
TEST(ReviewRoadsTest, AHugeFieldReachesTheWindowOnlyAsAnExcerpt) {
    ReviewHarness h;
    const auto path = h.write_huge_title_export();
    ASSERT_TRUE(open_import_review_window(std::nullopt, std::nullopt, h.svc(), true).ok());
    h.w().invoke_choose_file();
    // The harness stands in for the file dialog: choosing a file leaves a sender in pending_pick,
    // and the test answers through it.
    h.pending_pick->send(PickOutcome::chosen(path.string()));
    ASSERT_TRUE(spin_until([&] { return h.w().all_count() == 1; }));
    ASSERT_TRUE(h.wait_idle());
    ASSERT_EQ(h.w().rows().size(), 1);
    EXPECT_EQ(h.w().blocked_count(), 1);
    // Rows are addressed by their own id, read from the row view, and not by their position in the
    // list.
    h.w().invoke_row_selected(h.w().rows().front().row);
    EXPECT_EQ(text(h.w().detail_alias()), "huge");
    EXPECT_TRUE(h.w().detail_title().startsWith(QStringLiteral("ttt")));
    EXPECT_TRUE(h.w().detail_title().endsWith(QStringLiteral("…")));
    // Checks the longest text found in the window against the limit, so a full title leaking into
    // another field would be caught too.
    EXPECT_LE(longest_review_text(h.w()), kLongestReviewText);
}

// Two of the five aliases are already in the library, which gives 2 conflicts and 3 additions. The
// test follows them from the file through the bulk choice and the dialog to the stored revisions.
TEST(ReviewRoadsTest, ExportWithThreeNewAndTwoOverwrites) {
    ReviewHarness h;
    const Command notes = h.seed("notes");
    const Command calc = h.seed("calc");
    // The order here fixes the row numbers used below: row 0 is "notes", row 2 is "a".
    std::vector<Command> file{new_command("notes", "Notes 2", "/usr/bin/notes2"),
                              new_command("calc", "Calc 2", "/usr/bin/calc2"), new_command("a", "A", "/usr/bin/a"),
                              new_command("b", "B", "/usr/bin/b"), new_command("c", "C", "/usr/bin/c")};
    const auto path = h.write_export(file);

    ASSERT_TRUE(open_import_review_window(std::nullopt, std::nullopt, h.svc(), true).ok());
    h.w().invoke_choose_file();
    h.pending_pick->send(PickOutcome::chosen(path.string()));
    ASSERT_TRUE(spin_until([&] { return h.w().all_count() == 5; }));
    ASSERT_TRUE(h.wait_idle());
    EXPECT_EQ(text(h.w().source_file_name()), path.string());
    EXPECT_TRUE(h.w().source_file_detail().endsWith(QStringLiteral(" · 5 条")));
    EXPECT_EQ(h.w().conflict_count(), 2);
    // Without a source text each row reads its place in the file.
    h.w().invoke_row_selected(2);
    // Row ids count from 0 and the hint from 1, so row 2 reads as the third entry.
    EXPECT_EQ(text(h.w().detail_hint()), "第 3 条");

    // Ticking and the bulk choice are applied while filter 2 is in force, then filter 0 is set
    // before the totals are read. The dialog must afterwards count 2 overwrites and 3 additions,
    // the 5 of the commit button.
    h.w().invoke_filter_changed(2);
    h.w().invoke_check_all_changed(true);
    h.w().invoke_bulk_choice(2);
    h.w().invoke_filter_changed(0);
    EXPECT_EQ(text(h.w().commit_text()), "导入 5 条命令");
    // Overwrites ask first.
    h.w().invoke_commit_clicked();
    ASSERT_TRUE(h.w().confirm_visible());
    EXPECT_EQ(text(h.w().confirm_title()), "确认导入 5 条命令？");
    EXPECT_EQ(text(h.w().confirm_message()),
              "将新增 3 条，覆盖 2 条，保留两者 0 条，跳过 0 条。导入前会自动备份，出问题可以从备份还原。");
    EXPECT_EQ(text(h.w().confirm_ok_text()), "开始导入");
    // The test lowers the dialog itself and then confirms, as commit_and_wait does in the restore
    // tests.
    h.w().set_confirm_visible(false);
    h.w().invoke_confirm_commit();
    // Read right after the confirmation, before any spinning can deliver the end of the commit.
    EXPECT_TRUE(review_commit_in_progress());
    ASSERT_TRUE(spin_until([&] { return !h.w().toast_text().isEmpty(); }));
    EXPECT_EQ(text(h.w().toast_text()), "已导入 5 条命令，备份已保存");
    EXPECT_TRUE(h.w().toast_visible());
    EXPECT_TRUE(h.w().busy());  // no more input
    EXPECT_FALSE(h.w().can_commit());
    // Five commands go in as one commit: one sync event, one refresh of each view and one backup,
    // not one per command.
    EXPECT_EQ(h.sync_events, 1);
    EXPECT_EQ(h.launcher_refreshes, 1);
    EXPECT_EQ(h.manager_refreshes, 1);
    EXPECT_EQ(h.backups("before-review-").size(), 1u);
    // An overwrite updates the existing command, so its revision moves on by exactly one from the
    // seeded value.
    EXPECT_EQ(h.stored("notes")->revision, notes.revision + 1);
    EXPECT_EQ(h.stored("notes")->title, "Notes 2");
    EXPECT_EQ(h.stored("calc")->revision, calc.revision + 1);
    // 2 seeded plus 3 added; the overwrites must not add entries of their own.
    EXPECT_EQ(runtime::list_commands(h.svc()).size(), 5u);
    // The finished window closes itself.
    ASSERT_TRUE(h.wait_closed());
    EXPECT_FALSE(h.view);
}

TEST(ReviewRoadsTest, AFailedReadShowsNothingOfTheFileBefore) {
    // Either road ends in a read that fails: another file that is damaged, or the same file read
    // again after it was damaged.
    enum class Road { another_file, read_again };
    // Each road gets a harness of its own, and both meet again at the same checks after the
    // branch.
    for (const Road road : {Road::another_file, Road::read_again}) {
        SCOPED_TRACE(road == Road::another_file ? "another file" : "read again");
        ReviewHarness h;
        const auto first = h.write_export({new_command("a", "A", "/usr/bin/a"), new_command("b", "B", "/usr/bin/b")});
        ASSERT_TRUE(open_import_review_window(std::nullopt, std::nullopt, h.svc(), true).ok());
        h.w().invoke_choose_file();
        h.pending_pick->send(PickOutcome::chosen(first.string()));
        ASSERT_TRUE(spin_until([&] { return h.w().all_count() == 2; }));
        ASSERT_TRUE(h.wait_idle());
        // Fills the detail panel and confirms that it and the file detail hold text, so that
        // finding them empty at the end proves they were cleared.
        h.w().invoke_row_selected(1);
        ASSERT_EQ(text(h.w().detail_alias()), "b");
        ASSERT_FALSE(h.w().source_file_detail().isEmpty());

        std::filesystem::path damaged = h.folder.path() / "damaged.json";
        if (road == Road::another_file) {
            // An object that breaks off after its first key cannot be parsed. The stream is a
            // temporary, so the text is flushed and the file closed by the end of this statement,
            // before the read starts.
            std::ofstream(damaged) << "{\"format\":";
            h.w().invoke_choose_file();
            h.pending_pick->send(PickOutcome::chosen(damaged.string()));
        } else {
            // Lets the file name check below serve both roads, since here the damaged file is the
            // first one.
            damaged = first;
            std::ofstream(first, std::ios::trunc) << "{\"format\":";
            h.seed("elsewhere");  // the library moves on: the commit asks for a new check
            h.w().invoke_commit_clicked();
            ASSERT_TRUE(h.wait_idle());
            ASSERT_EQ(text(h.w().banner_action_text()), "重新检查");
            // The re-check goes back to the file on disk, which by now holds the broken text.
            h.w().invoke_banner_action();
        }
        ASSERT_TRUE(spin_until([&] { return h.w().banner_title() == QStringLiteral("无法读取文件"); }));
        ASSERT_TRUE(h.wait_idle());
        EXPECT_EQ(text(h.w().source_file_name()), damaged.string());
        EXPECT_EQ(text(h.w().source_file_detail()), "");
        EXPECT_EQ(h.w().all_count(), 0);
        // No row is selected any more; -1 stands for that.
        EXPECT_EQ(h.w().selected_row(), -1);
        // Each detail field is checked by itself, because any one of them could keep the text of
        // row "b".
        for (const QString& shown : {h.w().detail_heading(), h.w().detail_status(), h.w().detail_alias(),
                                     h.w().detail_title(), h.w().detail_target(), h.w().detail_category(),
                                     h.w().detail_hint(), h.w().detail_incoming(), h.w().detail_message()})
            EXPECT_EQ(text(shown), "");
    }
}

TEST(ReviewRoadsTest, MergeWithoutOverwriteCommitsWithoutDialog) {
    ReviewHarness h;
    ASSERT_TRUE(h.open_batch({candidate("a"), candidate("b")}).ok());
    h.w().invoke_commit_clicked();
    // Both candidates are new, so the commit starts straight from the click.
    EXPECT_FALSE(h.w().confirm_visible());
    ASSERT_TRUE(spin_until([&] { return !h.w().toast_text().isEmpty(); }));
    EXPECT_EQ(text(h.w().toast_text()), "已添加 2 条命令");
    // The backup is made here too, although this toast does not mention it.
    EXPECT_EQ(h.backups("before-review-").size(), 1u);
}

TEST(ReviewRoadsTest, LibraryChangedBeforeCommitRechecks) {
    ReviewHarness h;
    ASSERT_TRUE(h.open_batch({candidate("a"), candidate("b")}).ok());
    // Sets up three things the re-check must undo: a cleared tick, typed text, and an edit that is
    // still waiting for the detail timer.
    h.w().invoke_row_checked(1, false);
    h.w().invoke_row_selected(0);
    h.w().set_detail_title(QStringLiteral("typed"));
    h.w().invoke_detail_edited();
    h.seed("elsewhere");  // the library moves on
    h.w().invoke_commit_clicked();
    ASSERT_TRUE(h.wait_idle());
    EXPECT_EQ(text(h.w().banner_title()), "无法导入");
    EXPECT_EQ(text(h.w().banner_action_text()), "重新检查");
    // The commit stays locked until the re-check has run against the changed library.
    EXPECT_FALSE(h.w().can_commit());
    EXPECT_EQ(h.sync_events, 0);
    // The re-check puts every tick and edit back to the start and forgets the typing.
    h.w().invoke_banner_action();
    EXPECT_EQ(text(h.w().banner_title()), "已按最新的命令重新检查");
    EXPECT_EQ(h.w().banner_tone(), 3);
    EXPECT_TRUE(h.w().rows()[1].checked);
    EXPECT_EQ(text(h.w().rows()[0].title), "a");
    EXPECT_EQ(text(h.w().detail_title()), "a");
    // If the edit from before the re-check were still pending, this is where it would put "typed"
    // into the row.
    h.let_detail_timer_fire();
    EXPECT_EQ(text(h.w().rows()[0].title), "a");
    EXPECT_TRUE(h.w().can_commit());
    h.w().invoke_commit_clicked();
    ASSERT_TRUE(spin_until([&] { return !h.w().toast_text().isEmpty(); }));
    // Two commands and not one: the tick removed from row 1 has come back.
    EXPECT_EQ(text(h.w().toast_text()), "已添加 2 条命令");
}

// A commit that finds no room in the queue must leave the review open and usable, so that the same
// click works once the store has caught up.
TEST(ReviewRoadsTest, FullQueueThenRetry) {
    ReviewHarness h;
    ASSERT_TRUE(h.open_batch({candidate("a")}).ok());
    // The store thread waits inside an export; the queue fills up behind it.
    h.hold("export");
    std::vector<runtime::Reply<runtime::LibraryExportOutcome>> exports;
    auto first = runtime::request_export_library(h.svc());
    ASSERT_TRUE(first.ok());
    exports.push_back(std::move(*first));
    // The store thread has to have taken the first export before the queue is filled. While that
    // request still sat in the queue it would use one of the places, and the last request of the
    // loop could be refused.
    ASSERT_TRUE(h.wait_held());
    for (std::size_t i = 0; i < runtime::kRequestQueueCapacity; ++i) {
        auto more = runtime::request_export_library(h.svc());
        ASSERT_TRUE(more.ok());
        exports.push_back(std::move(*more));
    }
    h.w().invoke_commit_clicked();
    // Nothing is spun between the click and these checks: the refusal comes back at once, and the
    // review is in phase 0 and not busy.
    EXPECT_EQ(current_review_phase(), std::optional<std::uint8_t>(0));
    EXPECT_EQ(text(h.w().banner_title()), "无法导入");
    EXPECT_TRUE(h.w().banner_text().startsWith(QStringLiteral("Murvale 正在保存上一项")));
    EXPECT_FALSE(h.w().busy());
    h.gate_release();
    // Waits for each export to answer, so the queue has been worked off before the second click.
    for (auto& e : exports) e.recv();
    h.w().invoke_commit_clicked();
    ASSERT_TRUE(spin_until([&] { return !h.w().toast_text().isEmpty(); }));
    EXPECT_EQ(text(h.w().toast_text()), "已添加 1 条命令");
}

TEST(ReviewRoadsTest, WorkersGoneWithoutReply) {
    ReviewHarness h;
    // The file dialog's side ends without an answer.
    ASSERT_TRUE(open_import_review_window(std::nullopt, std::nullopt, h.svc(), true).ok());
    h.w().invoke_choose_file();
    // Destroys the sender without sending, so the receiving side sees the end of the channel and
    // no outcome.
    h.pending_pick.reset();
    ASSERT_TRUE(h.wait_idle());
    EXPECT_EQ(text(h.w().banner_title()), "无法选择文件");
    EXPECT_EQ(text(h.w().banner_text()), "后台操作已结束，请重试。");
    EXPECT_EQ(h.w().banner_tone(), 4);
    // Clears the first review, so that the item check below starts without one in its way.
    reset_review_state_for_tests();

    // The item check never starts.
    h.lose_checks = true;
    ASSERT_TRUE(check_items_for_review(ReviewSourceKind::dropped_items, {"/tmp/x"}, h.svc()).ok());
    ASSERT_TRUE(h.wait_idle());
    EXPECT_EQ(text(h.w().banner_title()), "无法检查这些项目");
    EXPECT_EQ(text(h.w().banner_text()), "后台操作已结束，请重试。");
    // The window must not stay busy waiting for a worker that will never answer.
    EXPECT_FALSE(h.w().busy());
}

TEST(ReviewRoadsTest, StopWaitingDiscardsTheCheck) {
    ReviewHarness h;
    h.manager_open = true;
    // The check is parked in held_checks instead of running, which keeps the review in its
    // checking phase until the test runs it by hand.
    h.hold_checks = true;
    const auto file = h.folder.path() / "tool.sh";
    std::ofstream(file) << "#!/bin/sh\n";
    ASSERT_TRUE(check_items_for_review(ReviewSourceKind::dropped_items, {file.string()}, h.svc()).ok());
    EXPECT_EQ(current_review_phase(), std::optional<std::uint8_t>(2));
    EXPECT_EQ(text(h.w().summary_text()), "正在检查这些项目…");
    EXPECT_EQ(text(h.w().banner_title()), "正在检查这些项目");
    EXPECT_EQ(text(h.w().cancel_text()), "停止等待");
    EXPECT_TRUE(review_check_running());
    h.w().invoke_cancel_clicked();
    // Stopping moves the review from phase 2 to phase 3. The window is hidden, but the review
    // lives on until the parked check has ended.
    ASSERT_TRUE(spin_until([] { return current_review_phase() == std::optional<std::uint8_t>(3); }));
    EXPECT_FALSE(h.w().shown);
    const std::string waiting = "刚才停止等待的项目仍在后台检查；检查结束后才能再次导入或添加。";
    EXPECT_EQ(text(h.manager.status), waiting);
    // New drops are refused until the check ends.
    ReviewFlow* flow = nullptr;
    // `shared` owns the flow and must stay in scope for as long as the plain pointer is used.
    auto shared = make_review_flow(h.svc());
    flow = shared.get();
    EXPECT_TRUE(flow->bring_review_window_forward());
    EXPECT_EQ(flow->waiting_text(), waiting);
    // The manager's status, the flow's waiting text and this refusal must all give the same
    // sentence.
    EXPECT_EQ(check_items_for_review(ReviewSourceKind::dropped_items, {file.string()}, h.svc()).message(), waiting);
    // Still one: the refused drop has not queued a check of its own.
    ASSERT_EQ(h.held_checks.size(), 1u);
    // Runs the parked check on another thread and joins it, so its work is done before the test
    // waits for the review to close.
    std::thread(std::move(h.held_checks.front())).join();
    h.held_checks.clear();
    ASSERT_TRUE(h.wait_closed());
    // The late result is thrown away and nothing reaches the library.
    EXPECT_EQ(runtime::list_commands(h.svc()).size(), 0u);
    // A later drop opens a fresh review.
    h.hold_checks = false;
    ASSERT_TRUE(check_items_for_review(ReviewSourceKind::dropped_items, {file.string()}, h.svc()).ok());
    ASSERT_TRUE(h.wait_idle());
    EXPECT_EQ(h.w().all_count(), 1);
    EXPECT_TRUE(h.w().shown);
}

TEST(ReviewRoadsTest, SeventyDroppedFilesMakeSixtyFourRowsAndTheLimitRow) {
    ReviewHarness h;
    std::vector<std::string> paths;
    for (int i = 0; i < 70; ++i) {
        const auto p = h.folder.path() / ("tool" + std::to_string(i) + ".sh");
        std::ofstream(p) << "#!/bin/sh\n";
        paths.push_back(p.string());
    }
    ASSERT_TRUE(check_items_for_review(ReviewSourceKind::dropped_items, paths, h.svc()).ok());
    ASSERT_TRUE(h.wait_idle());
    // 64 files are taken and one row is added for the limit, which makes 65.
    EXPECT_EQ(h.w().all_count(), 65);
    EXPECT_EQ(h.w().blocked_count(), 1);
    // Rows 0 to 63 are the files, so row 64 is the limit row. Its message names the 70 - 64 = 6
    // files that were not read, and it is the one blocked row.
    h.w().invoke_row_selected(64);
    EXPECT_EQ(text(h.w().detail_message()), "一次最多审核 64 个拖入项目；其余 6 项未读取");
    EXPECT_EQ(text(h.w().header_title()), "添加拖入的项目");
    EXPECT_EQ(text(h.w().commit_text()), "添加 64 条命令");
}

// An export whose fields break the edit form's rule: each such row is blocked with its field's
// sentence and unticked, and can be ticked once it is mended.
TEST(ReviewRoadsTest, ExportRowsThatBreakAFieldRuleAreBlockedWithTheFieldsSentence) {
    ReviewHarness h;
    // Each row breaks at most one rule: U+202E in the title, U+202E in the target, a line break in
    // the title, nothing, a zero-width space in the alias, nothing. The two "zq" aliases look
    // alike but are different strings.
    std::vector<Command> file{new_command("report", "报表\u202egpj.exe", "/opt/report"),
                              new_command("script", "Script", "/home/u/\u202ehs.gpj"),
                              new_command("lines", "两\n行", "/opt/lines"),
                              new_command("zq", "Zq", "/opt/zq"),
                              new_command("z\u200bq", "Zq 2", "/opt/zq2"),
                              new_command("plain", "Plain", "/opt/plain")};
    const auto path = h.write_export(file);
    ASSERT_TRUE(open_import_review_window(std::nullopt, std::nullopt, h.svc(), true).ok());
    h.w().invoke_choose_file();
    h.pending_pick->send(PickOutcome::chosen(path.string()));
    ASSERT_TRUE(spin_until([&] { return h.w().all_count() == 6; }));
    ASSERT_TRUE(h.wait_idle());
    EXPECT_EQ(h.w().blocked_count(), 4);
    // Same order as the file above; nullptr marks a row that must be accepted.
    const char* const sentences[] = {
        "显示名称不能包含改变文字方向的控制字符，请删掉后重新输入。",
        "目标不能包含改变文字方向的控制字符，请删掉后重新输入。",
        "显示名称不能包含控制字符，请删掉后重新输入。",
        nullptr,
        "别名不能包含看不见的格式字符（例如零宽空格或文字方向标记），请删掉后重新输入。",
        nullptr,
    };
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        // Keeps one copy of the list, so that both ends of the search and the iterator compared
        // afterwards belong to the same container.
        const auto rows = h.w().rows();
        const auto row = std::find_if(rows.begin(), rows.end(), [&](const ReviewRowView& r) { return r.row == i; });
        ASSERT_NE(row, rows.end());
        // Status 2 is a blocked row and 0 an unblocked one; a blocked row must also start without
        // its tick.
        EXPECT_EQ(row->status, sentences[i] ? 2 : 0);
        EXPECT_EQ(row->checked, !sentences[i]);
        h.w().invoke_row_selected(i);
        if (sentences[i]) EXPECT_EQ(text(h.w().detail_message()), sentences[i]);
    }
    // 6 rows less the 4 blocked ones.
    EXPECT_EQ(text(h.w().commit_text()), "导入 2 条命令");

    // Mended in the detail panel: no longer blocked, and it can be ticked.
    h.w().invoke_row_selected(0);
    h.w().set_detail_title(QStringLiteral("报表"));
    h.w().invoke_detail_edited();
    // Typing reaches the row when the detail timer fires, so the counts are read after it.
    h.let_detail_timer_fire();
    EXPECT_EQ(h.w().blocked_count(), 3);
    // The row is ticked explicitly here, and the button then goes from 2 commands to 3.
    h.w().invoke_row_checked(0, true);
    const auto rows = h.w().rows();
    const auto mended = std::find_if(rows.begin(), rows.end(), [](const ReviewRowView& r) { return r.row == 0; });
    ASSERT_NE(mended, rows.end());
    EXPECT_TRUE(mended->checked);
    EXPECT_EQ(text(h.w().commit_text()), "导入 3 条命令");
}

// Folder discovery over a name that is not UTF-8: the row names the file and is refused; the
// library never gets another path in its place.
TEST(ReviewRoadsTest, ADiscoveredNameThatIsNotUtf8IsRefused) {
    ReviewHarness h;
    const auto folder = h.folder.path() / "apps";
    std::filesystem::create_directories(folder);
    // The byte 0xFE cannot occur in UTF-8. The dot after it is no hex digit, so the escape ends
    // where it should.
    for (const std::string name : {"f\xFE.exe", "good.exe"}) {
        std::ofstream(folder / name) << "MZ";
        std::filesystem::permissions(folder / name, std::filesystem::perms::owner_all);
    }
    auto scan = integration::scan_folder_for_review(folder.string(), {});
    ASSERT_TRUE(scan.ok()) << scan.message();
    // The scan itself keeps both names; the refusal comes when the drafts enter the review.
    ASSERT_EQ(scan->drafts.size(), 2u);
    folder_scan_outcome(std::move(scan), folder.string(), h.svc());
    ASSERT_TRUE(h.wait_idle());
    EXPECT_EQ(h.w().all_count(), 2);
    EXPECT_EQ(h.w().blocked_count(), 1);
    for (const ReviewRowView& row : h.w().rows()) {
        // Looks at the refused row alone. The blocked count of 1 above makes sure the loop does
        // not pass by skipping all rows.
        if (row.status != 2) continue;
        EXPECT_FALSE(row.checked);
        h.w().invoke_row_selected(row.row);
        // The unreadable byte is shown as U+FFFD, so the message can still name the file.
        EXPECT_EQ(text(h.w().detail_message()),
                  "「f\uFFFD.exe」的名称含换行、制表符等控制字符或不是 UTF-8 的字节，Murvale 无法按原样保存这个路径；请先给它改名");
    }
    EXPECT_EQ(text(h.w().commit_text()), "添加 1 条命令");
}

// A dropped file whose name holds a line break is refused with its name, and a dropped shortcut
// whose display name turns the text around is blocked with the display name's sentence.
TEST(ReviewRoadsTest, DroppedItemsFollowTheSameRules) {
    ReviewHarness h;
    // A line break is allowed in a POSIX file name, so such a file can really be dropped.
    const auto two_lines = h.folder.path() / "two\nlines.sh";
    std::ofstream(two_lines) << "#!/bin/sh\n";
    const auto entry = h.folder.path() / "report.desktop";
    // The target is an ordinary program; U+202E in the Name entry is what the row is blocked for.
    std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=报表\u202egpj.exe\nExec=/usr/bin/true\n";
    ASSERT_TRUE(check_items_for_review(ReviewSourceKind::dropped_items, {two_lines.string(), entry.string()}, h.svc()).ok());
    ASSERT_TRUE(h.wait_idle());
    EXPECT_EQ(h.w().all_count(), 2);
    EXPECT_EQ(h.w().blocked_count(), 2);
    h.w().invoke_row_selected(0);
    // The line break of the name appears as a space, which keeps the sentence on one line.
    EXPECT_EQ(text(h.w().detail_message()),
              "「two lines.sh」的名称含换行、制表符等控制字符或不是 UTF-8 的字节，Murvale 无法按原样保存这个路径；请先给它改名");
    h.w().invoke_row_selected(1);
    EXPECT_EQ(text(h.w().detail_message()), "显示名称不能包含改变文字方向的控制字符，请删掉后重新输入。");
    for (const ReviewRowView& row : h.w().rows()) EXPECT_FALSE(row.checked);
}

TEST(ReviewCandidatesTest, NotesPositionsAndFolderScan) {
    // A note that speaks of nothing but the alias conflict is removed, while another note comes
    // back unchanged.
    EXPECT_EQ(drop_alias_conflict_note(std::string("别名与现有命令或本批其他草稿重复；未自动覆盖")), std::nullopt);
    EXPECT_EQ(drop_alias_conflict_note(std::string("无法从拖入项目推断有效别名；请改用命令管理器手动创建")),
              std::optional<std::string>("无法从拖入项目推断有效别名；请改用命令管理器手动创建"));

    ReviewHarness h;
    // Unticked positions; one too large for a row id is skipped.
    ASSERT_TRUE(h.open_batch({candidate("a"), candidate("b"), candidate("c")}, ReviewSourceKind::folder_scan,
                             {1, 4294967296ull})
                    .ok());
    // The second position is 2 to the power of 32, which would become 0 if cut to 32 bits. Row 0
    // keeping its tick shows that it was skipped and not wrapped round.
    EXPECT_TRUE(h.w().rows()[0].checked);
    EXPECT_FALSE(h.w().rows()[1].checked);
    EXPECT_TRUE(h.w().rows()[2].checked);
    reset_review_state_for_tests();

    // A scan that hit a limit: the limit subtitle and the warning.
    FolderScanResult scan;
    import::ItemDraft d;
    d.source_path = "/apps/tool";
    d.command = new_command("tool", "Tool", "/apps/tool");
    scan.drafts = {d};
    // These two values feed the subtitle: the 4000 entries scanned and the remark about the limit.
    scan.scanned = 4000;
    scan.limit_hit = true;
    EXPECT_EQ(text(folder_scan_outcome(scan, "/apps", h.svc())), "已发现 1 个程序并打开检查窗口，确认后才会添加命令。");
    EXPECT_EQ(text(h.w().header_subtitle()),
              "已从「/apps」发现 1 个程序（共扫描 4000 项；已达扫描上限，建议选择更具体的子目录）。卸载器与辅助程序已默认取消勾选。");
    EXPECT_EQ(text(h.w().banner_title()), "已达扫描上限，仅显示部分程序");
    EXPECT_EQ(h.w().banner_tone(), 3);
    // Another scan while that batch waits is not opened.
    EXPECT_EQ(text(folder_scan_outcome(scan, "/apps", h.svc())), "未打开检查窗口：已经有一批项目在等你检查");
    reset_review_state_for_tests();
    // With no drafts the answer is the sentence for an empty folder, even though limit_hit is
    // still set.
    scan.drafts.clear();
    EXPECT_EQ(text(folder_scan_outcome(scan, "/apps", h.svc())),
              "在「/apps」（最多 3 层）中没有发现可添加的程序（.exe / .lnk / .bat / .cmd）。");
    // A failed scan goes through the same function, which puts its own prefix before the error's
    // message.
    EXPECT_EQ(text(folder_scan_outcome(make_error("文件夹扫描线程意外退出"), "/apps", h.svc())),
              "文件夹发掘失败：文件夹扫描线程意外退出");
    // With the manager open, the notice must appear both there and in the launcher.
    h.manager_open = true;
    show_folder_scan_notice(QStringLiteral("x"));
    EXPECT_EQ(text(h.manager.status), "x");
    EXPECT_EQ(text(h.launcher_status), "x");
}

}  // namespace
}  // namespace murvale::app::testing
