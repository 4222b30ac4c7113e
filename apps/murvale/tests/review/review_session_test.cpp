// Opening and closing the review by phase and kind, what the refresh shows, and the handlers of
// the window's callbacks, over the real runtime data service.

#include "review_test_support.h"

#include <cstdlib>

namespace murvale::app::testing {
namespace {

using import::ReviewSourceKind;

TEST(ReviewOpenTest, HeaderTextsFollowTheSourceKind) {
    struct Case {
        std::optional<ReviewSourceKind> kind;
        const char* title;
        const char* subtitle_start;
        bool file_source;
    };
    const Case cases[] = {
        {std::nullopt, "导入命令", "从备份或其他启动器带入命令。", true},
        {ReviewSourceKind::chosen_file, "导入命令", "从备份或其他启动器带入命令。", true},
        {ReviewSourceKind::dropped_items, "添加拖入的项目", "检查后再添加，不会自动覆盖你的命令。", false},
        {ReviewSourceKind::send_to, "添加发送到 Murvale 的项目", "检查后再添加", false},
        {ReviewSourceKind::start_menu, "添加开始菜单中的应用", "Murvale 在开始菜单里找到了这些应用。", false},
        {ReviewSourceKind::folder_scan, "发掘文件夹中的程序", "Murvale 在所选文件夹里发现了这些程序", false},
        // No SystemRoot here: the rows are the session's own tools, not Windows'.
        {ReviewSourceKind::system_commands, "添加系统常用命令", "这些是在本机找到的常用系统工具。", false},
        {ReviewSourceKind::cloud_restore, "从云端恢复命令", "检查从云端取回的命令。", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        ReviewHarness h;
        Status opened = c.kind ? (*c.kind == ReviewSourceKind::chosen_file ? h.open_file_batch({candidate("a")})
                                                                            : h.open_batch({candidate("a")}, *c.kind))
                               : open_import_review_window(std::nullopt, std::nullopt, h.svc(), true);
        ASSERT_TRUE(opened.ok()) << opened.message();
        EXPECT_EQ(text(h.w().header_title()), c.title);
        EXPECT_TRUE(h.w().header_subtitle().startsWith(QString::fromUtf8(c.subtitle_start)));
        EXPECT_EQ(h.w().source_panel_visible(), c.file_source);
        EXPECT_TRUE(h.w().shown);
        EXPECT_EQ(current_review_phase(), std::optional<std::uint8_t>(0));
        EXPECT_TRUE(review_batch_pending());
        EXPECT_FALSE(review_poll_running());  // an idle review has no running timer
        if (!c.kind) {
            EXPECT_EQ(text(h.w().summary_text()), "还没有选择文件");
            EXPECT_EQ(text(h.w().commit_text()), "导入 0 条命令");
            EXPECT_EQ(text(h.w().commit_hint()), "请选择要检查的文件");
            EXPECT_FALSE(h.w().can_commit());
        }
    }
    // With a Windows system folder the catalogue is Windows' own.
    ASSERT_EQ(::setenv("SystemRoot", "C:\\Windows", 1), 0);
    {
        ReviewHarness h;
        ASSERT_TRUE(h.open_batch({candidate("a")}, ReviewSourceKind::system_commands).ok());
        EXPECT_EQ(text(h.w().header_subtitle()), "这些是 Windows 自带的常用工具。已经添加过的会标为重名。");
    }
    ::unsetenv("SystemRoot");
}

TEST(ReviewOpenTest, RefusalsAndTheSecondBatch) {
    ReviewHarness h;
    h.manager_open = true;
    // The manager's busy flag comes first, then its unsaved draft.
    h.manager.is_busy = true;
    h.manager.dirty = true;
    EXPECT_EQ(h.open_batch({candidate("a")}).message(), "命令管理器正在处理上一项操作，请完成后再导入。");
    EXPECT_EQ(text(h.manager.title), "暂时不能导入或添加命令");
    h.manager.is_busy = false;
    // The draft is named as the manager's own notices name it: by its display name, else its
    // alias, cut.
    std::string long_name, cut;
    for (int i = 0; i < 1300; ++i) long_name += "名";
    for (int i = 0; i < 80; ++i) cut += "名";
    struct Named {
        const char* alias;
        std::string display_name;
        std::string title;
    };
    for (const Named& n : {Named{"note", "记事本", "「记事本」还没保存"}, Named{"note", "  ", "「note」还没保存"},
                           Named{"", "", "「新命令」还没保存"}, Named{"n", long_name, "「" + cut + "…」还没保存"}}) {
        h.manager.alias = QString::fromUtf8(n.alias);
        h.manager.draft_title = QString::fromStdString(n.display_name);
        EXPECT_EQ(h.open_batch({candidate("a")}).message(), "命令还有未保存的修改，请先保存后再导入。");
        EXPECT_EQ(text(h.manager.title), n.title);
        EXPECT_EQ(text(h.manager.action), "立即保存");
    }
    EXPECT_EQ(h.windows_made, 0);
    h.manager.dirty = false;

    // Window creation and showing fail: no session stays.
    h.window_error = "无法创建导入检查窗口：没有显示";
    EXPECT_EQ(h.open_batch({candidate("a")}).message(), "无法创建导入检查窗口：没有显示");
    h.window_error.reset();
    h.fail_show = true;
    EXPECT_EQ(h.open_batch({candidate("a")}).message(), "无法显示窗口");
    EXPECT_EQ(current_review_serial(), 0u);
    EXPECT_FALSE(h.manager.review_busy);
    h.fail_show = false;

    // Open: the manager is busy for the review; a second batch is refused and discarded.
    ASSERT_TRUE(h.open_batch({candidate("a")}).ok());
    const std::uint64_t first = current_review_serial();
    EXPECT_TRUE(h.manager.review_busy);
    EXPECT_EQ(h.open_batch({candidate("b")}).message(), "已经有一批项目在等你检查");
    EXPECT_EQ(text(h.w().banner_title()), "又收到一批项目，这次没有添加");
    EXPECT_EQ(h.w().banner_tone(), 3);
    EXPECT_EQ(h.w().all_count(), 1);
    // A file import while a batch waits brings it forward and succeeds.
    const int shows = h.w().show_calls;
    EXPECT_TRUE(open_import_review_window(std::nullopt, std::nullopt, h.svc(), true).ok());
    EXPECT_EQ(h.w().show_calls, shows + 1);
    EXPECT_EQ(current_review_serial(), first);

    // Cancel closes on the next turn; the manager is free again; the next serial is one more.
    h.w().invoke_cancel_clicked();
    EXPECT_EQ(current_review_serial(), first);
    ASSERT_TRUE(h.wait_closed());
    EXPECT_FALSE(h.manager.review_busy);
    EXPECT_FALSE(bring_review_window_forward());
    ASSERT_TRUE(h.open_batch({candidate("a")}).ok());
    EXPECT_EQ(current_review_serial(), first + 1);
}

TEST(ReviewOpenTest, ClosingByPhase) {
    ReviewHarness h;
    h.manager_open = true;
    // Phase 1: the file dialog is open; closing detaches and frees the manager.
    ASSERT_TRUE(open_import_review_window(std::nullopt, std::nullopt, h.svc(), true).ok());
    h.w().invoke_choose_file();
    EXPECT_EQ(current_review_phase(), std::optional<std::uint8_t>(1));
    EXPECT_EQ(text(h.w().cancel_text()), "停止等待");
    EXPECT_TRUE(h.w().busy());
    EXPECT_TRUE(review_poll_running());
    close_review_session();
    EXPECT_EQ(current_review_phase(), std::optional<std::uint8_t>(3));
    EXPECT_FALSE(h.w().shown);
    EXPECT_FALSE(h.manager.review_busy);
    const std::string read_text = "上次只读导入仍在安全收尾中；完成后才可重新打开导入窗口。";
    EXPECT_EQ(text(h.manager.status), read_text);
    EXPECT_EQ(review_detached_work_message(), read_text);
    EXPECT_FALSE(review_batch_pending());
    // Detached: every new batch is refused with that sentence and nothing is shown.
    const int shows = h.w().show_calls;
    EXPECT_EQ(h.open_batch({candidate("a")}).message(), read_text);
    EXPECT_EQ(h.w().show_calls, shows);
    // The dialog answers: the detached session ends, nothing is read.
    h.pending_pick->send(PickOutcome::chosen("/nowhere.json"));
    ASSERT_TRUE(h.wait_closed());

    // Phase 4: closing is refused with a notice while the batch is written.
    ASSERT_TRUE(h.open_batch({candidate("a")}).ok());
    h.hold("backup");
    h.w().invoke_commit_clicked();
    ASSERT_TRUE(h.wait_held());
    EXPECT_TRUE(review_commit_in_progress());
    EXPECT_TRUE(review_batch_pending());
    close_review_session();
    EXPECT_EQ(text(h.w().banner_title()), "正在保存命令");
    EXPECT_EQ(text(h.w().banner_text()), "数据库写入正在完成；请等候提交结果，不能直接中止。");
    EXPECT_TRUE(h.w().shown);
    h.gate_release();
    ASSERT_TRUE(h.wait_idle());
    EXPECT_EQ(text(h.w().toast_text()), "已添加 1 条命令");
}

TEST(ReviewQueriesTest, RefusalTexts) {
    ReviewHarness h;
    EXPECT_FALSE(review_commit_in_progress());
    EXPECT_FALSE(review_batch_pending());
    EXPECT_EQ(review_detached_work_message(), std::nullopt);
    EXPECT_EQ(review_refusal_text(IntakeRefusal::unsaved_draft, "notes"), "「notes」还没保存，保存后再拖入");
    EXPECT_EQ(review_refusal_text(IntakeRefusal::unsaved_draft, std::string(200, 'n')),
              "「" + std::string(80, 'n') + "…」还没保存，保存后再拖入");
    EXPECT_EQ(review_refusal_text(IntakeRefusal::review_waiting), "已经有一批项目在等你检查");
    EXPECT_EQ(review_refusal_text(IntakeRefusal::no_local_files), "拖进来的内容里没有本地文件");
    EXPECT_EQ(review_refusal_text(IntakeRefusal::other, "别的原因"), "别的原因");
}

// ---- Refresh ----------------------------------------------------------------------------------

TEST(ReviewRefreshTest, OverwriteGroupsOneAndThree) {
    struct Case {
        std::vector<std::string> aliases;  // each existing alias twice in the batch
        const char* title;
        const char* hint;
    };
    const Case cases[] = {
        {{"notes"}, "「notes」有 2 行都要覆盖它", "「notes」有 2 行都要覆盖它，请只保留一行"},
        {{"notes", "calc", "web"}, "3 组命令都有多行要覆盖同一条现有命令",
         "「notes」等 3 组都有多行要覆盖同一条现有命令，每组只能保留一行"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        ReviewHarness h;
        std::vector<import::ReviewCandidate> list;
        for (const auto& a : c.aliases) {
            h.seed(a);
            list.push_back(candidate(a, a + " one"));
            list.push_back(candidate(a, a + " two"));
        }
        ASSERT_TRUE(h.open_batch(list).ok());
        for (int id = 0; id < static_cast<int>(list.size()); ++id) h.w().invoke_row_choice_changed(id, 2);
        EXPECT_EQ(text(h.w().banner_title()), c.title);
        EXPECT_EQ(h.w().banner_tone(), 3);
        EXPECT_EQ(text(h.w().banner_action_text()), "只看这些");
        EXPECT_FALSE(h.w().can_commit());
        EXPECT_EQ(text(h.w().commit_hint()), c.hint);
        for (const auto& row : h.w().rows()) EXPECT_EQ(text(row.status_text), "重复覆盖");
        // The selected row's message names the other rows of its group.
        h.w().invoke_row_selected(0);
        EXPECT_TRUE(h.w().detail_message().startsWith(QStringLiteral("本批的「") + QString::fromStdString(c.aliases[0])));
    }
}

TEST(ReviewRefreshTest, PinnedRowPerFilter) {
    struct Case {
        int filter;
        QString search;
        std::uint32_t row;                 // the row edited
        QString alias, title, target;      // its new fields
        const char* note;
    };
    // Rows: 0 ready "alpha", 1 conflict "notes", 2 blocked (no target).
    const Case cases[] = {
        {1, {}, 0, "notes", "Alpha", "/usr/bin/alpha", "修改后这条已不属于「可导入」，选择其他行后会从当前列表移出。"},
        {2, {}, 1, "fresh", "notes", "/usr/bin/notes", "修改后这条已不属于「冲突」，选择其他行后会从当前列表移出。"},
        {3, {}, 2, "broken", "broken", "/usr/bin/fixed", "修改后这条已不属于「已阻止」，选择其他行后会从当前列表移出。"},
        {0, "alp", 0, "zzz", "zzz", "/usr/bin/zzz", "修改后这条已不符合当前列表的条件，选择其他行后会移出。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        ReviewHarness h;
        h.seed("notes");
        auto blocked = candidate("broken");
        blocked.command->target.clear();
        ASSERT_TRUE(h.open_file_batch({candidate("alpha", "Alpha"), candidate("notes"), blocked}).ok());
        h.w().invoke_filter_changed(c.filter);
        if (!c.search.isEmpty()) h.w().invoke_search_changed(c.search);
        h.w().invoke_row_selected(static_cast<int>(c.row));
        ASSERT_EQ(h.w().selected_row(), static_cast<int>(c.row));
        h.w().set_detail_alias(c.alias);
        h.w().set_detail_title(c.title);
        h.w().set_detail_target(c.target);
        h.w().invoke_detail_edited();
        h.let_detail_timer_fire();
        EXPECT_EQ(text(h.w().detail_note()), c.note);
        EXPECT_NE(h.w().position_of(static_cast<int>(c.row)), -1);
        // Another row lets it leave.
        const auto ids = h.w().row_ids();
        for (int id : ids)
            if (id != static_cast<int>(c.row)) {
                h.w().invoke_row_selected(id);
                break;
            }
        if (ids.size() > 1) {
            EXPECT_EQ(h.w().position_of(static_cast<int>(c.row)), -1);
            EXPECT_TRUE(h.w().detail_note().isEmpty());
        }
    }
}

TEST(ReviewRefreshTest, CommitLabelsAndNoticePrecedence) {
    ReviewHarness h;
    h.seed("notes");
    // Dropped items: two new and one overwrite.
    ASSERT_TRUE(h.open_batch({candidate("a"), candidate("b"), candidate("notes")}).ok());
    EXPECT_EQ(text(h.w().banner_title()), "1 条命令的别名重名");
    EXPECT_EQ(text(h.w().banner_action_text()), "只看冲突");
    h.w().invoke_row_choice_changed(2, 2);
    EXPECT_EQ(text(h.w().commit_text()), "添加 3 条命令");
    EXPECT_EQ(text(h.w().summary_text()), "将新增 2 条 · 覆盖 1 条 · 保留两者 0 条 · 跳过 0 条");
    // Replace-all is for file imports only: the drop stays a merge.
    h.w().set_import_mode(1);
    h.w().invoke_mode_changed(1);
    EXPECT_EQ(text(h.w().commit_text()), "添加 3 条命令");
    reset_review_state_for_tests();

    // The same rows from a file, replacing everything.
    ASSERT_TRUE(h.open_file_batch({candidate("a"), candidate("b"), candidate("notes")}).ok());
    EXPECT_EQ(text(h.w().commit_text()), "导入 2 条命令");
    h.w().set_import_mode(1);
    h.w().invoke_mode_changed(1);
    EXPECT_EQ(text(h.w().commit_text()), "替换为 3 条命令");
    reset_review_state_for_tests();

    // A Start-menu batch with 2 blocked and 1 conflict opens on "ready" and names the blocked.
    auto web = candidate("web");
    web.command.reset();
    web.problem = "网址快捷方式不能添加";
    auto ftp = web;
    ftp.source = "/drop/ftp.url";
    ASSERT_TRUE(h.open_batch({web, ftp, candidate("notes"), candidate("x")}, ReviewSourceKind::start_menu).ok());
    EXPECT_EQ(h.w().filter_index(), 1);
    EXPECT_EQ(text(h.w().banner_title()), "2 项无法添加（例如网址快捷方式），已放在「已阻止」中");
    EXPECT_EQ(text(h.w().banner_action_text()), "查看");
    // The same rows from a file: the conflict comes first.
    reset_review_state_for_tests();
    ASSERT_TRUE(h.open_file_batch({web, ftp, candidate("notes"), candidate("x")}).ok());
    EXPECT_EQ(h.w().filter_index(), 0);
    EXPECT_EQ(text(h.w().banner_title()), "1 条命令的别名重名");
    // Refreshing with the same title leaves the serial alone; a new title advances it.
    const int serial = h.w().banner_serial();
    h.w().invoke_search_changed(QString());
    h.w().invoke_search_changed(QString());
    EXPECT_EQ(h.w().banner_serial(), serial);
    // The conflict row leaves the list: the blocked rows are what is left to say.
    h.w().invoke_check_all_changed(false);
    h.w().invoke_row_checked(2, true);
    h.w().invoke_remove_checked();
    EXPECT_EQ(text(h.w().banner_title()), "2 条无法导入，已自动跳过");
    EXPECT_EQ(h.w().banner_serial(), serial + 1);
}

TEST(ReviewRefreshTest, SearchAndRemovedRows) {
    ReviewHarness h;
    ASSERT_TRUE(h.open_file_batch({candidate("notes"), candidate("calc")}).ok());
    h.w().invoke_search_changed(QStringLiteral("  NOTE "));
    EXPECT_EQ(h.w().row_ids(), std::vector<int>({0}));
    EXPECT_EQ(text(h.w().checked_text()), "当前列表已选 1 条（共 2 条）");
    h.w().invoke_search_changed(QString());
    h.w().invoke_check_all_changed(true);
    h.w().invoke_remove_checked();
    EXPECT_EQ(h.w().all_count(), 0);
    EXPECT_TRUE(h.w().rows().isEmpty());
    EXPECT_EQ(text(h.w().summary_text()), "将新增 0 条 · 覆盖 0 条 · 保留两者 0 条 · 跳过 0 条");
    EXPECT_EQ(text(h.w().commit_text()), "导入 0 条命令");
    EXPECT_FALSE(h.w().can_commit());
    EXPECT_EQ(text(h.w().commit_hint()), "还没有选中要导入的命令");
}

// The list's texts and the search follow every change of a row's command, whatever the refreshes
// before kept (a rebuilt batch is LibraryChangedBeforeCommitRechecks).
TEST(ReviewRefreshTest, SearchAndRowTextsFollowEditsResetsAndANewBatch) {
    ReviewHarness h;
    ASSERT_TRUE(h.open_file_batch({candidate("notes", "Notes", "/usr/bin/notes"), candidate("calc")}).ok());
    auto shown = [&](const char* search) {
        h.w().invoke_search_changed(QString::fromUtf8(search));
        std::vector<std::string> out;
        for (const auto& r : h.w().rows()) out.push_back(text(r.alias) + "|" + text(r.title) + "|" + text(r.target));
        return out;
    };
    using Rows = std::vector<std::string>;
    EXPECT_EQ(shown("note"), (Rows{"notes|Notes|/usr/bin/notes"}));
    EXPECT_EQ(shown("JOT"), Rows{});
    h.w().invoke_search_changed(QString());
    h.w().invoke_row_selected(0);
    h.w().set_detail_alias(QStringLiteral("jot"));
    h.w().set_detail_title(QStringLiteral("Jotter 记事"));
    h.w().set_detail_target(QStringLiteral("/opt/JOT"));
    h.w().invoke_detail_edited();
    h.let_detail_timer_fire();
    EXPECT_EQ(shown(""), (Rows{"jot|Jotter 记事|/opt/JOT", "calc|calc|/usr/bin/calc"}));
    EXPECT_EQ(shown("note"), Rows{});
    EXPECT_EQ(shown("记事"), (Rows{"jot|Jotter 记事|/opt/JOT"}));
    EXPECT_EQ(shown("opt/jot"), (Rows{"jot|Jotter 记事|/opt/JOT"}));
    h.w().invoke_search_changed(QString());
    h.w().invoke_row_selected(0);
    h.w().invoke_reset_detail();
    EXPECT_EQ(shown("note"), (Rows{"notes|Notes|/usr/bin/notes"}));
    EXPECT_EQ(shown("jot"), Rows{});
}

// ---- Handlers ---------------------------------------------------------------------------------

TEST(ReviewHandlersTest, DetailEditsAfterTheTimer) {
    ReviewHarness h;
    ASSERT_TRUE(h.open_file_batch({candidate("first"), candidate("second")}).ok());
    EXPECT_EQ(h.w().selected_row(), 0);
    EXPECT_EQ(text(h.w().detail_alias()), "first");
    // White space in the alias: its alias form; the title keeps its spaces.
    h.w().set_detail_alias(QStringLiteral("my tool"));
    h.w().set_detail_title(QStringLiteral("My  Tool"));
    h.w().invoke_detail_edited();
    EXPECT_EQ(text(h.w().rows()[0].alias), "first");  // not before 300 ms
    h.let_detail_timer_fire();
    EXPECT_EQ(text(h.w().rows()[0].alias), "my-tool");
    EXPECT_EQ(text(h.w().rows()[0].title), "My  Tool");
    EXPECT_TRUE(h.w().rows()[0].edited);

    // A refused edit: the sentence under the fields, the commit held back.
    h.w().set_detail_alias(QString());
    h.w().invoke_detail_edited();
    h.let_detail_timer_fire();
    EXPECT_EQ(text(h.w().detail_error()), "别名不能为空，也不能含空格或控制字符");
    EXPECT_FALSE(h.w().can_commit());
    EXPECT_EQ(text(h.w().commit_hint()), "别名不能为空，也不能含空格或控制字符");
    h.w().invoke_commit_clicked();
    EXPECT_EQ(text(h.w().banner_title()), "这一行的修改还不能保存");
    EXPECT_EQ(current_review_phase(), std::optional<std::uint8_t>(0));
    // Leaving the row drops the refused edit.
    h.w().invoke_row_selected(1);
    EXPECT_TRUE(h.w().detail_error().isEmpty());
    EXPECT_EQ(text(h.w().rows()[0].alias), "my-tool");
    EXPECT_TRUE(h.w().can_commit());

    // Reset gives the row back its first values.
    h.w().invoke_row_selected(0);
    h.w().invoke_reset_detail();
    EXPECT_EQ(text(h.w().rows()[0].alias), "first");
    EXPECT_FALSE(h.w().rows()[0].edited);
}

// Selecting a row is no edit of it: a blocked row whose alias has a space stays as it came, and
// the commit imports the other rows; a search typed and deleted leaves it alone too.
TEST(ReviewHandlersTest, ARowTheUserDidNotTouchIsNotEdited) {
    ReviewHarness h;
    auto blocked = candidate("my tool");
    blocked.command->target.clear();
    ASSERT_TRUE(h.open_file_batch({candidate("alpha"), blocked}).ok());
    ASSERT_EQ(h.w().rows().size(), 2u);
    h.w().invoke_row_selected(1);
    EXPECT_EQ(text(h.w().detail_alias()), "my tool");
    h.w().invoke_search_changed(QStringLiteral("my"));
    h.w().invoke_search_changed(QString());
    EXPECT_TRUE(h.w().detail_error().isEmpty()) << text(h.w().detail_error());
    ASSERT_EQ(h.w().rows().size(), 2u);
    EXPECT_EQ(text(h.w().rows()[1].alias), "my tool");
    EXPECT_FALSE(h.w().rows()[1].edited);
    EXPECT_EQ(text(h.w().detail_alias()), "my tool");
    // The detail timer of a field the user left as it was changes nothing either.
    h.w().invoke_detail_edited();
    h.let_detail_timer_fire();
    EXPECT_TRUE(h.w().detail_error().isEmpty()) << text(h.w().detail_error());
    EXPECT_FALSE(h.w().rows()[1].edited);
    EXPECT_EQ(text(h.w().commit_text()), "导入 1 条命令");
    h.w().invoke_commit_clicked();
    EXPECT_NE(text(h.w().banner_title()), "这一行的修改还不能保存");
    ASSERT_TRUE(h.wait_idle());
    EXPECT_EQ(text(h.w().toast_text()), "已导入 1 条命令，备份已保存");
    EXPECT_TRUE(h.stored("alpha"));
    EXPECT_FALSE(h.stored("my-tool"));
}

TEST(ReviewHandlersTest, RowChecksChoicesAndRefusals) {
    ReviewHarness h;
    h.seed("notes");
    ASSERT_TRUE(h.open_file_batch({candidate("a"), candidate("notes")}).ok());
    // A row that is not listed ticks nothing but refreshes.
    h.w().invoke_filter_changed(2);
    h.w().invoke_row_checked(0, false);
    h.w().invoke_filter_changed(0);
    EXPECT_TRUE(h.w().rows()[0].checked);
    h.w().invoke_row_checked(0, false);
    EXPECT_FALSE(h.w().rows()[0].checked);
    h.w().invoke_row_checked(-1, false);
    h.w().invoke_row_checked(99, false);
    // Add on a conflict row is refused with the engine's sentence.
    h.w().invoke_row_choice_changed(1, 0);
    EXPECT_EQ(text(h.w().banner_title()), "无法应用这项修改");
    EXPECT_EQ(h.w().banner_tone(), 4);
    EXPECT_EQ(text(h.w().banner_text()), "这一行的别名重名，请选择跳过、覆盖现有或保留两者");
    h.w().invoke_row_choice_changed(0, 2);
    EXPECT_EQ(text(h.w().banner_text()), "只有和现有命令重名时才能覆盖");
    // A choice above 3 counts as add.
    h.w().invoke_row_choice_changed(0, 9);
    EXPECT_EQ(h.w().rows()[0].choice, 0);
}

// A tick or a choice rewrites only the list entries that changed; the list must still be the one
// a whole refresh hands over (here forced by leaving the filter and coming back), also for rows
// whose own state stayed but whose overwrite group came or went.
TEST(ReviewHandlersTest, RowActionsLeaveTheListAWholeRefreshWouldWrite) {
    ReviewHarness h;
    h.seed("notes");
    h.seed("calc");
    ASSERT_TRUE(h.open_file_batch({candidate("a"), candidate("notes", "notes one"), candidate("notes", "notes two"),
                                   candidate("a"), candidate("calc"), candidate("b"), candidate("B")})
                    .ok());
    struct Step {
        bool tick;
        int id, value;
    };
    const Step steps[] = {
        {false, 1, 2}, {false, 2, 2}, {true, 1, 0}, {true, 1, 1}, {false, 2, 3}, {true, 0, 0},
        {false, 3, 3}, {true, 5, 0}, {false, 4, 2}, {true, 0, 1}, {false, 1, 1}, {true, 5, 1},
    };
    for (std::size_t k = 0; k < std::size(steps); ++k) {
        SCOPED_TRACE(k);
        const Step& st = steps[k];
        if (st.tick) h.w().invoke_row_checked(st.id, st.value != 0);
        else h.w().invoke_row_choice_changed(st.id, st.value);
        const QList<ReviewRowView> shown = h.w().rows();
        h.w().invoke_filter_changed(1);
        h.w().invoke_filter_changed(0);
        ASSERT_EQ(h.w().rows().size(), shown.size());
        for (qsizetype i = 0; i < shown.size(); ++i) {
            EXPECT_EQ(shown[i], h.w().rows()[i]) << "row " << shown[i].row << " " << text(shown[i].status_text) << " / "
                                                 << text(h.w().rows()[i].status_text);
        }
    }
    // The groups did come and go on the way.
    h.w().invoke_row_choice_changed(1, 2);
    h.w().invoke_row_choice_changed(2, 2);
    EXPECT_EQ(text(h.w().rows()[1].status_text), "重复覆盖");
    h.w().invoke_row_checked(2, false);
    EXPECT_EQ(text(h.w().rows()[1].status_text), "别名重名");
}

TEST(ReviewHandlersTest, BulkOverwriteOfThreeRowsOnOneCommand) {
    struct Case {
        const char* name;
        bool hidden_overwriter;  // a ticked row outside the list already overwrites it
        int kept;                // rows left on overwrite among the three
        const char* title;
    };
    const Case cases[] = {
        {"alone", false, 1, "已把 1 条设为「覆盖现有」"},
        {"with an overwriter outside the list", true, 0, "已把 0 条设为「覆盖现有」"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReviewHarness h;
        h.seed("notes");
        std::vector<import::ReviewCandidate> list{candidate("notes", "dup one"), candidate("notes", "dup two"),
                                                  candidate("notes", "dup three"), candidate("other", "dup other")};
        if (c.hidden_overwriter) list.push_back(candidate("notes", "elsewhere"));
        ASSERT_TRUE(h.open_file_batch(list).ok());
        if (c.hidden_overwriter) h.w().invoke_row_choice_changed(4, 2);
        h.w().invoke_search_changed(QStringLiteral("dup"));
        h.w().invoke_check_all_changed(true);
        h.w().invoke_bulk_choice(2);
        int kept = 0;
        for (const auto& row : h.w().rows())
            if (row.row < 3 && row.choice == 2) ++kept;
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(text(h.w().banner_title()), c.title);
        const std::string demoted = c.hidden_overwriter ? "3" : "2";
        EXPECT_EQ(text(h.w().banner_text()),
                  demoted + " 条和其他行要覆盖同一条现有命令，已改为「跳过」；需要两条都留时可改为「保留两者」。"
                            "1 条没有可覆盖的现有命令，保持不变。");
        EXPECT_EQ(text(h.w().banner_action_text()), "查看这些行");
        EXPECT_TRUE(h.w().can_commit());
        h.w().invoke_banner_action();
        EXPECT_EQ(h.w().filter_index(), 4);
        auto ids = h.w().row_ids();
        std::sort(ids.begin(), ids.end());
        // The focus view keeps the search: the row outside it stays out.
        EXPECT_EQ(ids, std::vector<int>({0, 1, 2}));
        EXPECT_EQ(text(h.w().banner_title()), "这些行要覆盖同一条现有命令，每组只保留了一行");
        h.w().invoke_banner_action();
        EXPECT_EQ(h.w().filter_index(), 0);
    }
}

TEST(ReviewHandlersTest, BulkWithNothingTickedAndKeepBothWithoutClash) {
    ReviewHarness h;
    ASSERT_TRUE(h.open_file_batch({candidate("a"), candidate("b")}).ok());
    h.w().invoke_bulk_choice(3);
    EXPECT_EQ(text(h.w().banner_title()), "已把 0 条设为「保留两者」");
    EXPECT_EQ(text(h.w().banner_text()), "2 条没有重名，保持不变。");
    h.w().invoke_check_all_changed(false);
    h.w().invoke_bulk_choice(1);
    EXPECT_EQ(text(h.w().banner_title()), "当前列表里没有勾选的行");
    EXPECT_EQ(text(h.w().banner_text()), "请先勾选要处理的行，再使用「对所选」的按钮。");
}

TEST(ReviewHandlersTest, FileChoiceAndItsFilters) {
    ReviewHarness h;
    ASSERT_TRUE(open_import_review_window(std::nullopt, std::nullopt, h.svc(), true).ok());
    h.pick_refusal = "仍有一个文件选择器正在运行或退出中，请稍后再试";
    h.w().invoke_choose_file();
    EXPECT_EQ(text(h.w().banner_title()), "无法选择文件");
    EXPECT_EQ(current_review_phase(), std::optional<std::uint8_t>(0));
    h.pick_refusal.reset();
    h.w().invoke_choose_file();
    ASSERT_EQ(h.pick_titles.size(), 2u);
    EXPECT_EQ(h.pick_titles.back(), "选择 Murvale 导出、备份或旧启动器静态配置");
    EXPECT_EQ(h.pick_filters.back(), std::string("支持的导入与迁移文件\0*.json;*.db;*.sqlite;*.txt;*.ini\0"
                                                 "Murvale 导出与备份\0*.json;*.db;*.sqlite\0"
                                                 "ALTRun / ALMRun 静态配置\0*.txt;*.ini\0所有文件\0*.*\0\0",
                                                 sizeof("支持的导入与迁移文件\0*.json;*.db;*.sqlite;*.txt;*.ini\0"
                                                        "Murvale 导出与备份\0*.json;*.db;*.sqlite\0"
                                                        "ALTRun / ALMRun 静态配置\0*.txt;*.ini\0所有文件\0*.*\0\0") -
                                                     1));
    EXPECT_EQ(text(h.w().banner_title()), "正在选择文件");
    // Cancelled: back to idle, the poll stops.
    h.pending_pick->send(PickOutcome::cancelled());
    ASSERT_TRUE(h.wait_idle());
    EXPECT_FALSE(review_poll_running());
    EXPECT_FALSE(h.w().busy());
    EXPECT_EQ(text(h.w().cancel_text()), "取消");
    // Nothing is being chosen any more, and the window no longer says so.
    EXPECT_EQ(text(h.w().banner_title()), "");
    EXPECT_EQ(text(h.w().banner_text()), "");
}

}  // namespace
}  // namespace murvale::app::testing
