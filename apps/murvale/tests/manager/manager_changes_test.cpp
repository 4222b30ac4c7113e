// Saving, deleting and the bulk changes, checked in the window and on disk with the sqlite3 and
// jq programs; and one test per mended fault.

#include "manager_test_support.h"

#include <cstdio>
#include <filesystem>

namespace murvale::app::testing {
namespace {

namespace fs = std::filesystem;


// Asks the database file itself through the sqlite3 program, so a check sees what was written to
// disk and not what the controller holds in memory. Columns come back joined with '|' and each row
// ends in a line break, which is why the expected strings end in "\n". The query is placed between
// double quotes, so it must not contain one itself.
std::string sql(const ManagerHarness& h, const std::string& query) {
    return run("sqlite3 -separator '|' '" + (h.folder.path() / "murvale.db").string() + "' \"" + query + "\"");
}

// Returns bare file names, not paths, in whatever order the directory yields them, so callers test
// only the count or whether there are any.
std::vector<std::string> files_starting(const fs::path& folder, const std::string& prefix) {
    std::vector<std::string> out;
    std::error_code ec;
    // With the error_code overload a folder that can't be opened gives an empty range instead of
    // an exception, so a missing folder reads as "no files".
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (e.path().filename().string().rfind(prefix, 0) == 0) out.push_back(e.path().filename().string());
    return out;
}

// Follows one new command from the form to the disk and back. The inputs are untidy on purpose:
// the alias has an inner space, the title has outer spaces and the environment lines are out of
// order, so the form can only show the expected text if it was reloaded from the stored row.
TEST(ManagerChangesTest, SaveWritesTheRowReloadsAndRefreshes) {
    ManagerHarness h;
    ASSERT_TRUE(h.open().ok());
    h.w().invoke_new_command();
    h.edit([](FakeManagerView& w) {
        w.set_draft_alias("my tool");
        w.set_draft_title("  My Tool  ");
        w.set_draft_target("/usr/bin/env");
        w.set_draft_kind(1);
        w.set_draft_args(rows({"--x", ""}));
        w.set_draft_env("B=2\nA= one ");
        w.set_draft_category("开发");
    });
    h.w().invoke_save();
    // The save finishes later: invoke_save returns with the window busy, and status, toast and row
    // are only meaningful after wait_idle.
    EXPECT_TRUE(h.w().busy());
    ASSERT_TRUE(h.wait_idle());
    EXPECT_FALSE(h.w().busy());
    EXPECT_EQ(q(h.w().status_text()), "已保存 · 备份已更新 · 别名中的空格已替换为 -");
    EXPECT_EQ(q(h.w().toast_text()), "已保存");
    EXPECT_TRUE(h.w().toast_visible());
    EXPECT_EQ(q(h.w().editor_title()), "编辑命令");
    EXPECT_EQ(q(h.w().draft_title()), "My Tool");  // as the store normalised it
    // The lines come back sorted by name, while the spaces around the value " one " survive,
    // because they belong to the value.
    EXPECT_EQ(q(h.w().draft_env()), "A= one \nB=2");
    EXPECT_FALSE(h.w().dirty());
    EXPECT_TRUE(h.w().draft_is_saved());
    EXPECT_EQ(h.w().current_row(), 0);
    // One committed save gives exactly one launcher refresh and one sync event.
    EXPECT_EQ(h.launcher_refreshes, 1);
    EXPECT_EQ(h.sync_events.size(), 1u);
    // The kind column holds its value with the double quotes included, so they are part of the
    // expected text.
    EXPECT_EQ(sql(h, "select alias, title, kind, revision, category from commands"), "my-tool|My Tool|\"program\"|1|开发\n");
    EXPECT_FALSE(files_starting(h.folder.path() / "backups", "commands-").empty());

    // Saving it unchanged sends it again: the revision counts up.
    h.w().invoke_save();
    ASSERT_TRUE(h.wait_idle());
    EXPECT_EQ(sql(h, "select revision from commands"), "2\n");
    // The clause about replaced spaces is gone: the reloaded alias is already "my-tool", so this
    // save had nothing to replace.
    EXPECT_EQ(q(h.w().status_text()), "已保存 · 备份已更新");
}

// Whatever stops a save, the outcome is the same: a notice, the draft as typed and still dirty,
// the window no longer busy and no launcher refresh.
TEST(ManagerChangesTest, SaveFailuresKeepEveryEdit) {
    struct Case {
        const char* name;
        std::function<void(ManagerHarness&)> arrange;
        // Null where only the opening "未保存：" is checked and the rest of the sentence is left open.
        const char* status;
    };
    // The cases are stopped for different reasons. "NOPE" has no '=' and cannot be read as an
    // environment line. The empty alias row is refused as an alias. "a=1" and "A=2" are two
    // distinct names to parse_env_lines, so that refusal comes after parsing. The last case shuts
    // the service down before the save is sent.
    const std::vector<Case> cases{
        {"env without equals", [](ManagerHarness& h) { h.w().set_draft_env("NOPE"); }, "环境变量格式错误：每行需要 NAME=值"},
        {"empty extra alias", [](ManagerHarness& h) { h.w().set_draft_extra_aliases(rows({""})); },
         "未保存：别名不能为空，也不能含空格或控制字符"},
        {"names differing in case", [](ManagerHarness& h) { h.w().set_draft_env("a=1\nA=2"); }, nullptr},
        {"queue closed", [](ManagerHarness& h) { runtime::shutdown_runtime_service(h.svc()); },
         "Murvale 正在保存上一项，请稍候再试。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh harness for each case, since one of them shuts its service down for good.
        ManagerHarness h;
        ASSERT_TRUE(h.open().ok());
        h.edit([](FakeManagerView& w) {
            w.set_draft_alias("keep");
            w.set_draft_kind(1);
            w.set_draft_target("/bin/true");
        });
        // Runs after the valid draft is in place, so the arranged fault is the only reason left
        // for the save to fail.
        c.arrange(h);
        h.w().invoke_save();
        ASSERT_TRUE(h.wait_idle());
        EXPECT_EQ(q(h.w().notice_title()), "操作未完成");
        if (c.status) {
            EXPECT_EQ(q(h.w().status_text()), c.status);
        } else {
            // rfind with position 0 matches only at the start, so 0 means the status begins with
            // the prefix.
            EXPECT_EQ(q(h.w().status_text()).rfind("未保存：", 0), 0u) << q(h.w().status_text());
        }
        EXPECT_EQ(q(h.w().draft_alias()), "keep");
        EXPECT_TRUE(h.w().dirty());
        EXPECT_FALSE(h.w().busy());
        EXPECT_EQ(h.launcher_refreshes, 0);
    }
}

// Each one-line field of the form, whatever way the text came in: a line break or tab is a
// space in what is stored; a control character, or a character that turns the text's order in a
// name or path, is refused with a sentence and nothing is stored.
TEST(ManagerChangesTest, OneLineFieldsFoldLineBreaksAndRefuseHiddenCharacters) {
    using Field = std::function<void(FakeManagerView&, const std::string&)>;
    using Stored = std::function<std::string(const Command&)>;
    // A row pairs the setter of a field with the reader of the same field, so one loop can drive
    // them all. An empty status marks a save that must succeed.
    struct Case {
        const char* why;
        Field set;
        Stored read;
        std::string typed;
        std::string stored;  // what the library holds; empty when the save is refused
        std::string status;  // the refusal
    };
    const Field title = [](FakeManagerView& w, const std::string& v) { w.set_draft_title(QString::fromStdString(v)); };
    const Field target = [](FakeManagerView& w, const std::string& v) { w.set_draft_target(QString::fromStdString(v)); };
    const Field category = [](FakeManagerView& w, const std::string& v) { w.set_draft_category(QString::fromStdString(v)); };
    const Field workdir = [](FakeManagerView& w, const std::string& v) { w.set_draft_workdir(QString::fromStdString(v)); };
    const Field arg = [](FakeManagerView& w, const std::string& v) { w.set_draft_args(rows({v.c_str()})); };
    const Field extra = [](FakeManagerView& w, const std::string& v) { w.set_draft_extra_aliases(rows({v.c_str()})); };
    const Stored title_of = [](const Command& c) { return c.title; };
    const Stored target_of = [](const Command& c) { return c.target; };
    const Stored category_of = [](const Command& c) { return c.category; };
    const Stored workdir_of = [](const Command& c) { return c.working_dir; };
    // The placeholder turns a lost row into a readable mismatch instead of an index into an empty
    // vector.
    const Stored arg_of = [](const Command& c) { return c.args.empty() ? std::string("(none)") : c.args[0]; };
    const Stored extra_of = [](const Command& c) { return c.extra_aliases.empty() ? std::string("(none)") : c.extra_aliases[0]; };
    // Three emoji held together by two zero-width joiners. The joiners are invisible too, but they
    // must be stored untouched, so the rule can't simply refuse every invisible character.
    const std::string family = "家\U0001F468\u200d\U0001F469\u200d\U0001F467";
    // CR LF counts as one break and gives one space, not two. A vertical tab is refused, not
    // folded like a tab. Its literal is split in two because a hex escape takes every hex digit
    // that follows: "\x0bb" would be one escape, not a vertical tab and a "b".
    const std::vector<Case> cases{
        {"a pasted line break in the target", target, target_of, "/bin/ls\n/tmp/x", "/bin/ls /tmp/x", ""},
        {"CR LF in the target", target, target_of, "/bin/ls\r\n/tmp/x", "/bin/ls /tmp/x", ""},
        {"a tab in the display name", title, title_of, "记事\t本", "记事 本", ""},
        {"a line separator in the display name", title, title_of, "记事\u2028本", "记事 本", ""},
        {"a line break in the category", category, category_of, "工\n作", "工 作", ""},
        {"a line break in the working folder", workdir, workdir_of, "/tmp/a\nb", "/tmp/a b", ""},
        {"a tab in an argument", arg, arg_of, "--name\tvalue", "--name value", ""},
        {"an emoji with joiners in the display name", title, title_of, family, family, ""},
        {"an escape in the target", target, target_of, "/bin/\x1bls", "", "目标不能包含控制字符，请删掉后重新输入。"},
        {"a vertical tab in the display name", title, title_of, "a\x0b" "b", "", "显示名称不能包含控制字符，请删掉后重新输入。"},
        {"a control character in an argument", arg, arg_of, "--x\x01", "", "参数不能包含控制字符，请删掉后重新输入。"},
        {"a right-to-left override in the display name", title, title_of, "Carol\u202e的电脑", "",
         "显示名称不能包含改变文字方向的控制字符，请删掉后重新输入。"},
        {"an isolate in the target", target, target_of, "/opt/\u2067x", "", "目标不能包含改变文字方向的控制字符，请删掉后重新输入。"},
        {"an embedding in the category", category, category_of, "\u202b工作", "",
         "分类不能包含改变文字方向的控制字符，请删掉后重新输入。"},
        {"an override in the working folder", workdir, workdir_of, "/tmp/\u202ex", "",
         "工作目录不能包含改变文字方向的控制字符，请删掉后重新输入。"},
        {"an override in an extra alias", extra, extra_of, "ab\u202ecd", "", "附加别名不能包含改变文字方向的控制字符，请删掉后重新输入。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ManagerHarness h;
        ASSERT_TRUE(h.open().ok());
        h.edit([&](FakeManagerView& w) {
            w.set_draft_alias("tool");
            // Kind 1 keeps arguments; with kind 0 command_from_draft drops them and the argument
            // cases would have nothing to check.
            w.set_draft_kind(1);
            w.set_draft_target("/bin/true");
            // Goes last so that it can replace the valid target set just before. The other fields
            // stay valid, and a refusal can only come from the field under test.
            c.set(w, c.typed);
        });
        h.w().invoke_save();
        ASSERT_TRUE(h.wait_idle());
        const auto stored = runtime::list_commands(h.svc());
        if (c.status.empty()) {
            ASSERT_EQ(stored.size(), 1u) << q(h.w().status_text());
            EXPECT_EQ(c.read(stored[0]), c.stored);
            EXPECT_EQ(q(h.w().status_text()), "已保存 · 备份已更新");
        } else {
            // The whole save is refused: the command is not stored with the bad field left out.
            EXPECT_TRUE(stored.empty());
            EXPECT_EQ(q(h.w().notice_title()), "操作未完成");
            EXPECT_EQ(q(h.w().status_text()), c.status);
            EXPECT_TRUE(h.w().dirty());
        }
    }
}

// A command an import or an older version stored with such characters still opens and saves
// unchanged; only a field the user edits follows the rule.
TEST(ManagerChangesTest, AStoredCommandWithHiddenCharactersSavesAsItIs) {
    ManagerHarness h;
    // Seeded past the form, with a text-turning character in the title and a line break in the
    // target. Typed into the form, the first would be refused and the second folded.
    Command odd = new_command("odd", "旧\u202e名称", "/opt/a\nb");
    const Command stored = h.seed(odd);
    ASSERT_NE(stored.id, 0);
    ASSERT_TRUE(h.open(stored).ok());
    h.w().invoke_save();
    ASSERT_TRUE(h.wait_idle());
    EXPECT_EQ(q(h.w().status_text()), "已保存 · 备份已更新");
    auto again = h.stored(stored.id);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->title, "旧\u202e名称");
    EXPECT_EQ(again->target, "/opt/a\nb");
    // The higher revision shows that the row really was written again with the same text, and that
    // the save was not skipped as unchanged.
    EXPECT_EQ(again->revision, stored.revision + 1);

    // Only the target differs from the stored command, so only its line break becomes a space. The
    // title keeps its character, which shows that the rule is applied field by field and not to
    // the whole command once anything in it changes.
    h.edit([](FakeManagerView& w) { w.set_draft_target("/opt/a\nc"); });
    h.w().invoke_save();
    ASSERT_TRUE(h.wait_idle());
    again = h.stored(stored.id);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->target, "/opt/a c");
    EXPECT_EQ(again->title, "旧\u202e名称");
}

// A backup that fails after the row is stored does not undo the save. The user gets a warning in
// the status and the notice, while the toast still says the command was saved.
TEST(ManagerChangesTest, SavedWithAFailedBackup) {
    ManagerHarness h;
    ASSERT_TRUE(h.open().ok());
    h.fail("backup");
    h.edit([](FakeManagerView& w) {
        w.set_draft_alias("warn");
        w.set_draft_target("/bin/true");
    });
    h.w().invoke_save();
    ASSERT_TRUE(h.wait_idle());
    // Only the start is compared; the text after the colon gives the reason for the failure.
    EXPECT_EQ(q(h.w().status_text()).rfind("已保存；备份未完成：", 0), 0u) << q(h.w().status_text());
    EXPECT_EQ(q(h.w().notice_title()), "命令已保存，备份未完成");
    EXPECT_EQ(h.w().notice_kind(), 3);
    EXPECT_EQ(q(h.w().toast_text()), "已保存");
}

// The first request only asks, and the row goes when the question is accepted. Going back to the
// form has to withdraw the request completely, so the next delete starts with the question again.
TEST(ManagerChangesTest, DeleteIsTwoPhaseAndResetsTheEditor) {
    ManagerHarness h;
    const Command kept = h.seed("kept");
    const Command gone = h.seed("gone", "Gone");
    ASSERT_TRUE(h.open(gone).ok());
    h.w().invoke_delete_command();
    EXPECT_TRUE(h.w().confirm_visible());
    EXPECT_EQ(h.w().confirm_kind(), 4);
    EXPECT_EQ(q(h.w().confirm_title()), "删除「Gone」？");
    // No discard text, so this question has two answers, unlike the unsaved-changes prompt with
    // its three.
    EXPECT_EQ(q(h.w().confirm_discard_text()), "");
    EXPECT_EQ(q(h.w().confirm_cancel_text()), "取消");
    h.w().invoke_resume_editing();
    // If this stayed set, the delete would still be armed after the user had turned it down.
    EXPECT_FALSE(h.controller().delete_armed);
    h.w().invoke_delete_command();  // asks again
    EXPECT_TRUE(h.w().confirm_visible());
    EXPECT_TRUE(h.stored(gone.id).has_value());
    // Unsaved edits do not stop a delete; the stored revision is what is deleted.
    h.edit([](FakeManagerView& w) { w.set_draft_title("edited"); });
    h.w().invoke_confirm_accepted();
    // Read before wait_idle on purpose: this is the text shown while the backup and the delete are
    // under way.
    EXPECT_EQ(q(h.w().status_text()), "正在备份并删除…");
    ASSERT_TRUE(h.wait_idle());
    EXPECT_EQ(q(h.w().status_text()), "已删除 · 删除前备份已保留");
    EXPECT_EQ(q(h.w().toast_text()), "已删除");
    // The form held the deleted command, so it has to fall back to an empty new one; the unsaved
    // title "edited" goes with it.
    EXPECT_EQ(q(h.w().editor_title()), "新建命令");
    EXPECT_EQ(q(h.w().draft_title()), "");
    EXPECT_FALSE(h.w().dirty());
    EXPECT_EQ(sql(h, "select alias from commands"), "kept\n");
    // Asking twice and cancelling once leaves no trace here: only the delete that was carried out
    // counts.
    EXPECT_EQ(h.launcher_refreshes, 1);
    EXPECT_EQ(h.sync_events.size(), 1u);
    (void)kept;

    // A draft that was never saved: the confirmation shows, accepting sends nothing.
    h.w().invoke_delete_command();
    h.w().invoke_confirm_accepted();
    EXPECT_FALSE(h.w().busy());
    EXPECT_FALSE(h.w().confirm_visible());
}

// Runs three batches in a row on the same four commands, with b0 open in the editor. Each batch
// takes its own backup first, clears the selection when it succeeds and brings the editor into
// line with what happened to b0.
TEST(ManagerChangesTest, BulkActionsAreAllOrNothingBehindABackup) {
    ManagerHarness h;
    for (int i = 0; i < 4; ++i) h.seed("b" + std::to_string(i));
    // Id 1 is the first command seeded, b0. Having it in the editor lets the later checks see how
    // the form follows a batch that touches the open command.
    ASSERT_TRUE(h.open(*h.stored(1)).ok());
    // Bulk actions want batch mode and a clean draft.
    h.w().invoke_bulk_set_enabled(false);
    EXPECT_FALSE(h.w().busy());
    h.w().invoke_toggle_batch_mode();
    // Nothing selected: the service's check.
    h.w().invoke_bulk_set_enabled(false);
    // An empty selection is refused at once, so the text is there without waiting. Bulk delete
    // differs: it stays silent and does not even ask.
    EXPECT_EQ(q(h.w().status_text()), "请选择 1 至 50000 条命令");
    h.w().invoke_bulk_delete();  // nothing selected: nothing at all
    EXPECT_FALSE(h.w().confirm_visible());

    h.w().invoke_row_checked(0, true);
    h.w().invoke_row_checked(1, true);
    h.w().invoke_bulk_set_enabled(false);
    EXPECT_EQ(q(h.w().status_text()), "正在备份并提交所选命令…");
    ASSERT_TRUE(h.wait_idle());
    EXPECT_EQ(q(h.w().status_text()), "已停用 2 条命令 · 操作前备份已保留");
    EXPECT_EQ(q(h.w().toast_text()), "已停用 2 条命令");
    EXPECT_TRUE(h.w().batch_mode());
    // Batch mode stays on but the selection is emptied, so the next batch has to choose its
    // commands anew.
    EXPECT_EQ(h.w().selected_count(), 0);
    // The edited command was among them: reopened with its new state and revision.
    EXPECT_FALSE(h.w().draft_enabled());
    EXPECT_FALSE(h.w().dirty());
    // The baseline has to take over the new revision as well as the new state; with revision 1 the
    // next save from the form would be refused as out of date.
    EXPECT_EQ(h.controller().baseline->revision, 2);
    // Only the two chosen rows moved to revision 2. b2 and b3 were not written at all.
    EXPECT_EQ(sql(h, "select alias, enabled, revision from commands order by id"), "b0|0|2\nb1|0|2\nb2|1|1\nb3|1|1\n");
    EXPECT_EQ(files_starting(h.folder.path() / "backups", "before-batch-").size(), 1u);

    h.w().invoke_select_all(true);
    // The outer spaces are removed from what is stored, while the box keeps the text as typed.
    h.w().set_bulk_category("  工具  ");
    h.w().invoke_bulk_set_category();
    ASSERT_TRUE(h.wait_idle());
    EXPECT_EQ(q(h.w().status_text()), "已为 4 条命令应用分类 · 操作前备份已保留");
    EXPECT_EQ(sql(h, "select distinct category from commands"), "工具\n");
    EXPECT_EQ(q(h.w().bulk_category()), "  工具  ");

    // The category batch cleared the selection, so these two rows are the whole choice: b0, which
    // is open in the editor, and b3.
    h.w().invoke_row_checked(0, true);
    h.w().invoke_row_checked(3, true);
    h.w().invoke_bulk_delete();
    EXPECT_EQ(q(h.w().confirm_title()), "删除所选的 2 条命令？");
    EXPECT_EQ(q(h.w().confirm_accept_text()), "删除 2 条");
    h.w().invoke_confirm_accepted();
    ASSERT_TRUE(h.wait_idle());
    EXPECT_EQ(q(h.w().status_text()), "已删除 2 条命令 · 删除前备份已保留");
    EXPECT_EQ(sql(h, "select alias from commands order by id"), "b1\nb2\n");
    // The edited command was deleted with them: the editor starts a new command.
    EXPECT_EQ(q(h.w().editor_title()), "新建命令");
    // With the command gone there must be no baseline, or the next save would try to update a row
    // that no longer exists.
    EXPECT_FALSE(h.controller().baseline.has_value());
    // One file for each batch that ran: disable, category, delete. The attempts turned away at the
    // start made no backup, no launcher refresh and no sync event, so all three counts stand at 3.
    EXPECT_EQ(files_starting(h.folder.path() / "backups", "before-batch-").size(), 3u);
    EXPECT_EQ(h.launcher_refreshes, 3);
    EXPECT_EQ(h.sync_events.size(), 3u);
}

// The bulk category holds the edit form's rule: a pasted tab folds, a hidden character is refused
// and nothing is changed.
TEST(ManagerChangesTest, TheBulkCategoryFollowsTheFormsRule) {
    ManagerHarness h;
    for (int i = 0; i < 2; ++i) h.seed("c" + std::to_string(i));
    ASSERT_TRUE(h.open().ok());
    h.w().invoke_toggle_batch_mode();
    h.w().invoke_select_all(true);
    const struct {
        const char* typed;
        const char* status;
        const char* stored;
    } cases[] = {
        {"工作\u202efdp.exe", "分类不能包含改变文字方向的控制字符，请删掉后重新输入。", "\n"},
        {"工作\x01", "分类不能包含控制字符，请删掉后重新输入。", "\n"},
        {"工作\t项目", "已为 2 条命令应用分类 · 操作前备份已保留", "工作 项目\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // A refusal leaves the selection as it was and a success empties it, so the choice is made
        // again only when it is needed.
        if (h.w().selected_count() == 0) h.w().invoke_select_all(true);
        h.w().set_bulk_category(QString::fromUtf8(c.typed));
        h.w().invoke_bulk_set_category();
        ASSERT_TRUE(h.wait_idle());
        EXPECT_EQ(q(h.w().status_text()), c.status);
        EXPECT_EQ(sql(h, "select distinct category from commands"), c.stored);
    }
}

// Here the batch itself is committed and only the backup after it fails. The status therefore
// counts what was done and adds the reason, and no failure notice appears.
TEST(ManagerChangesTest, BulkResultsWithAFailedFollowUpBackup) {
    struct Case {
        bool remove;
        const char* status;
    };
    for (const Case& c : {Case{false, "已处理 1 条；后续备份未完成：磁盘已满"}, Case{true, "已删除 1 条；后续备份未完成：磁盘已满"}}) {
        ManagerHarness h;
        h.seed("f0");
        ASSERT_TRUE(h.open().ok());
        h.w().invoke_toggle_batch_mode();
        h.w().invoke_row_checked(0, true);
        // Only the later backup is made to fail; the one taken before the batch has its own name,
        // "before-batch", and still succeeds.
        h.fail("backup");
        if (c.remove) {
            // Deleting needs the confirmation before anything is sent, while disabling is sent
            // straight away.
            h.w().invoke_bulk_delete();
            h.w().invoke_confirm_accepted();
        } else {
            h.w().invoke_bulk_set_enabled(false);
        }
        ASSERT_TRUE(h.wait_idle());
        EXPECT_EQ(q(h.w().status_text()), c.status);
        EXPECT_EQ(q(h.w().notice_title()), "");
    }
}

// The backup before a batch is a condition for it: when it fails, no row is written. Compare the
// follow-up backup above, whose failure comes too late to stop anything.
TEST(ManagerChangesTest, AFailedPreBatchBackupChangesNothing) {
    ManagerHarness h;
    h.seed("p0");
    ASSERT_TRUE(h.open().ok());
    h.w().invoke_toggle_batch_mode();
    h.w().invoke_row_checked(0, true);
    h.fail("before-batch");
    h.w().invoke_bulk_set_enabled(false);
    ASSERT_TRUE(h.wait_idle());
    EXPECT_EQ(q(h.w().notice_title()), "操作未完成");
    EXPECT_EQ(q(h.w().status_text()).rfind("操作未完成：批量操作前备份失败，整批保留：", 0), 0u) << q(h.w().status_text());
    EXPECT_EQ(sql(h, "select enabled from commands"), "1\n");
    EXPECT_EQ(h.w().selected_count(), 1);  // not a stale selection: kept for another try
}

// Mended: a batch refused for a changed revision refilters, so the next try can succeed.
TEST(ManagerChangesTest, AStaleSelectionIsListedAgainAfterTheRefusal) {
    ManagerHarness h;
    const Command a = h.seed("stale");
    ASSERT_TRUE(h.open().ok());
    h.w().invoke_toggle_batch_mode();
    h.w().invoke_row_checked(0, true);
    // The copy keeps the id, so seeding it updates the same row instead of adding one. The window
    // is not told, and its list still holds revision 1.
    Command elsewhere = a;
    elsewhere.title = "changed elsewhere";
    h.seed(elsewhere);  // revision 2 now
    h.w().invoke_bulk_set_enabled(false);
    ASSERT_TRUE(h.wait_idle());
    EXPECT_EQ(q(h.w().status_text()), "操作未完成：所选命令已修改或删除，整批未提交；请重新选择");
    // Emptied here, unlike after a failed backup: the same selection would carry the old revision
    // again and be refused each time.
    EXPECT_EQ(h.w().selected_count(), 0);
    EXPECT_TRUE(h.controller().selection.empty());
    // The list now holds the new revision, so ticking the row again picks up 2 and the second try
    // goes through.
    EXPECT_EQ(h.controller().visible_commands[0].revision, 2);
    h.w().invoke_row_checked(0, true);
    h.w().invoke_bulk_set_enabled(false);
    ASSERT_TRUE(h.wait_idle());
    EXPECT_EQ(q(h.w().status_text()), "已停用 1 条命令 · 操作前备份已保留");
}

// Mended: "保存并继续" after the discard button reopened the pre-save copy; the next save was refused.
TEST(ManagerChangesTest, SaveAndContinueAfterTheDiscardButtonOpensTheSavedCommand) {
    ManagerHarness h;
    const Command c = h.seed("cont", "Before");
    ASSERT_TRUE(h.open(c).ok());
    h.edit([](FakeManagerView& w) { w.set_draft_title("After"); });
    // Accepting this prompt means "save and continue", and continuing here means opening the same
    // command again. It has to be the copy just saved, not the one held from before.
    h.w().invoke_discard_requested();
    h.w().invoke_confirm_accepted();
    ASSERT_TRUE(h.wait_idle());
    // Idle only means that the save is done. The continuation runs after that, so the test also
    // waits until no action is pending.
    ASSERT_TRUE(spin_until([&] { return h.controller().pending.kind == PendingDraftAction::Kind::none; }));
    EXPECT_EQ(q(h.w().draft_title()), "After");
    EXPECT_EQ(h.controller().baseline->revision, 2);
    EXPECT_FALSE(h.w().dirty());
    h.edit([](FakeManagerView& w) { w.set_draft_title("Again"); });
    h.w().invoke_save();
    ASSERT_TRUE(h.wait_idle());
    EXPECT_EQ(q(h.w().status_text()), "已保存 · 备份已更新");
    // Seeded at revision 1, saved as "After" at 2 and as "Again" at 3. The last step is only
    // possible because the form held revision 2.
    EXPECT_EQ(sql(h, "select title, revision from commands"), "Again|3\n");
}

// A save that succeeds normally runs the action that waited for it. While a review is pending that
// action must stay waiting, and the form must stay on the saved command.
TEST(ManagerChangesTest, AWaitingReviewKeepsTheContinuationFromRunning) {
    ManagerHarness h;
    h.seed("w0");
    h.seed("w1");
    ASSERT_TRUE(h.open().ok());
    h.w().invoke_row_clicked(0);
    h.edit([](FakeManagerView& w) { w.set_draft_title("t"); });
    // The draft of w0 is dirty, so this click does not open w1. It raises the prompt and leaves
    // the opening of w1 as the pending action.
    h.w().invoke_row_clicked(1);
    h.review_pending = true;
    h.w().invoke_confirm_accepted();
    ASSERT_TRUE(h.wait_idle());
    // Nothing is supposed to happen here, so there is no event to wait for. The short spin gives a
    // wrongly started continuation the time to show itself.
    spin_for(20);
    // The window stays busy although wait_idle has returned, as the waiting action has been
    // neither run nor dropped.
    EXPECT_TRUE(h.w().busy());
    EXPECT_EQ(q(h.w().draft_alias()), "w0");
    EXPECT_EQ(h.controller().pending.kind, PendingDraftAction::Kind::open_command);
}

}  // namespace
}  // namespace murvale::app::testing
