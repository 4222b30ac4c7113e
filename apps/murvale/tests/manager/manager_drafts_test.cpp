// Drafts and the edit form: the unsaved-changes test field by field, the alias suggestion, the
// environment lines, the save-or-discard prompt's three answers for every kind of waiting action,
// and the row editors.

#include "manager_test_support.h"

namespace murvale::app::testing {
namespace {

// Fills the fields so that a case always changes a real value. The second argument is empty on
// purpose: turning it into a single space must count as a change, which shows that argument rows
// are compared untrimmed.
Command rich_command() {
    Command c = new_command("tool", "Tool", "/usr/bin/tool");
    c.kind = CommandKind::program;
    c.extra_aliases = {"t1", "t2"};
    c.args = {"--a", ""};
    c.working_dir = "/tmp";
    c.env = {{"A", "1"}, {"B", "x y"}};
    c.category = "开发";
    return c;
}

// One edit to a clean form and whether it must leave the draft dirty.
struct DirtyCase {
    const char* name;
    std::function<void(FakeManagerView&)> change;
    bool dirty;
};

TEST(ManagerDraftsTest, UnsavedChangesTestComparesEachFieldExactly) {
    // The comparison is on the text as typed, not on what a save would make of it. Swapping the
    // two environment lines gives the same variables but still counts as a change, and so does a
    // trailing line break. Equally, it looks at the present values and not at whether a field was
    // touched, so a title changed and changed back is clean.
    const std::vector<DirtyCase> cases{
        {"untouched", [](FakeManagerView&) {}, false},
        {"alias", [](FakeManagerView& w) { w.set_draft_alias("tool2"); }, true},
        {"alias trailing space", [](FakeManagerView& w) { w.set_draft_alias("tool "); }, true},
        {"alias case", [](FakeManagerView& w) { w.set_draft_alias("Tool"); }, true},
        {"category", [](FakeManagerView& w) { w.set_draft_category("办公"); }, true},
        {"extra alias row", [](FakeManagerView& w) { w.set_draft_extra_alias_row(1, "t3"); }, true},
        {"extra alias added empty", [](FakeManagerView& w) { w.set_draft_extra_aliases(rows({"t1", "t2", ""})); }, true},
        {"title", [](FakeManagerView& w) { w.set_draft_title("Tool!"); }, true},
        {"target", [](FakeManagerView& w) { w.set_draft_target("/usr/bin/tool2"); }, true},
        {"working dir", [](FakeManagerView& w) { w.set_draft_workdir("/tmp/"); }, true},
        {"enabled", [](FakeManagerView& w) { w.set_draft_enabled(false); }, true},
        {"kind", [](FakeManagerView& w) { w.set_draft_kind(0); }, true},
        {"arg row", [](FakeManagerView& w) { w.set_draft_arg_row(1, " "); }, true},
        {"env line order", [](FakeManagerView& w) { w.set_draft_env("B=x y\nA=1"); }, true},
        {"env blank line", [](FakeManagerView& w) { w.set_draft_env("A=1\nB=x y\n"); }, true},
        {"env trailing space in value", [](FakeManagerView& w) { w.set_draft_env("A=1 \nB=x y"); }, true},
        {"env same", [](FakeManagerView& w) { w.set_draft_env("A=1\nB=x y"); }, false},
        {"changed and changed back", [](FakeManagerView& w) {
             w.set_draft_title("other");
             w.set_draft_title("Tool");
         }, false},
    };
    ManagerHarness h;
    const Command stored = h.seed(rich_command());
    ASSERT_TRUE(h.open(stored).ok());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(h.open(stored).ok());  // the clean draft again
        // Guards the loop itself: if the case before had left a dirty draft, open would have
        // raised the prompt instead of loading the command, and this case would start from the
        // wrong form.
        ASSERT_FALSE(h.w().confirm_visible());
        h.edit(c.change);
        EXPECT_EQ(h.w().dirty(), c.dirty);
        // The window's flag and the function behind it are checked apart, so a flag that was not
        // refreshed after the edit shows up.
        EXPECT_EQ(draft_has_unsaved_changes(h.w(), h.controller().baseline), c.dirty);
        // Back to clean for the next case.
        fill_edit_form(h.w(), stored);
    }
}

// Without a stored command the form is measured against an empty one, so a fresh form is clean and
// a single prefilled field is enough to make it dirty.
TEST(ManagerDraftsTest, NewDraftsAreComparedWithAnEmptyCommand) {
    ManagerHarness h;
    ASSERT_TRUE(h.open().ok());
    h.w().invoke_new_command();
    EXPECT_FALSE(h.w().dirty());
    EXPECT_EQ(q(h.w().editor_title()), "新建命令");
    EXPECT_EQ(q(h.w().status_text()), "目标可以暂不存在；别名必须唯一。");
    // A launcher prefill with an alias is dirty at once.
    h.w().set_status_text("x");
    ASSERT_TRUE(h.open(new_command("notepad", "", "")).ok());
    EXPECT_TRUE(h.w().dirty() || h.w().confirm_visible());
}

// A suggestion appears only when there is a space inside the alias. Spaces at the edges alone give
// none, but they are dropped once an inner space calls for one: " x y " becomes "x-y". A run of
// spaces and dashes shrinks to one dash, so "a - b" becomes "a-b", and the wide space U+3000
// counts as a space.
TEST(ManagerDraftsTest, AliasSuggestion) {
    const std::vector<std::pair<const char*, const char*>> cases{
        {"two words", "two-words"},
        {"a - b", "a-b"},
        {"  lead", ""},
        {"trail  ", ""},
        {"   ", ""},
        {"plain", ""},
        {"中文\u3000别名", "中文-别名"},
        {" x y ", "x-y"},
    };
    ManagerHarness h;
    ASSERT_TRUE(h.open().ok());
    for (const auto& [alias, suggestion] : cases) {
        SCOPED_TRACE(alias);
        h.edit([&](FakeManagerView& w) { w.set_draft_alias(QString::fromUtf8(alias)); });
        EXPECT_EQ(q(h.w().alias_suggestion()), suggestion);
    }
    h.edit([](FakeManagerView& w) { w.set_draft_alias("two words"); });
    // Applying writes the suggestion into the alias and, as "two-words" has no space left, clears
    // the suggestion too.
    h.w().invoke_apply_alias_suggestion();
    EXPECT_EQ(q(h.w().draft_alias()), "two-words");
    EXPECT_EQ(q(h.w().alias_suggestion()), "");
    EXPECT_TRUE(h.w().dirty());
}

// Each line is split at its first '=': "B= two = three " gives the name B and the value " two =
// three ", with its spaces and second '=' intact. Names are trimmed, values are not. Blank lines
// and the CR of a CR LF ending are ignored.
TEST(ManagerDraftsTest, EnvironmentLines) {
    struct Case {
        const char* text;
        std::map<std::string, std::string> env;
        // Null for text that must parse; otherwise the exact message, and env is not looked at.
        const char* error;
    };
    const std::vector<Case> cases{
        {"", {}, nullptr},
        {"\n  \n\r\n", {}, nullptr},
        {"A=1\r\nB= two = three ", {{"A", "1"}, {"B", " two = three "}}, nullptr},
        {" NAME =v", {{"NAME", "v"}}, nullptr},
        {"a=1\nA=2", {{"A", "2"}, {"a", "1"}}, nullptr},  // case differs: the store decides
        {"NOEQUALS", {}, "环境变量格式错误：每行需要 NAME=值"},
        {"=value", {}, "环境变量格式错误：名称为空或重复"},
        {"A=1\nA=2", {}, "环境变量格式错误：名称为空或重复"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = parse_env_lines(QString::fromUtf8(c.text));
        if (c.error) {
            ASSERT_FALSE(parsed.ok());
            EXPECT_EQ(parsed.message(), c.error);
        } else {
            ASSERT_TRUE(parsed.ok()) << parsed.message();
            EXPECT_EQ(*parsed, c.env);
        }
    }
}

// Calls command_from_draft directly, without a save, to see the command it builds before the store
// has any part in it.
TEST(ManagerDraftsTest, OpenKindDropsArgumentsAndEnvironmentAndSlugifiesInnerSpaces) {
    ManagerHarness h;
    ASSERT_TRUE(h.open().ok());
    h.w().set_draft_alias("my tool");
    // " edge " has spaces only at its ends and passes through unchanged, while the two spaces in
    // "x  y" become a single dash.
    h.w().set_draft_extra_aliases(rows({" edge ", "x  y"}));
    h.w().set_draft_kind(0);
    h.w().set_draft_args(rows({"--a"}));
    // Would be refused as a line without '=' if it were read. With kind 0 the environment is
    // dropped without parsing, so leftovers from another kind can't block the save.
    h.w().set_draft_env("NOT VALID");
    h.w().set_draft_workdir("  /tmp  ");
    // Starts false, so the true checked below was set by the call. It tells the caller that spaces
    // in an alias were replaced, which the save mentions in its status.
    bool replaced = false;
    auto c = command_from_draft(h.w(), std::nullopt, replaced);
    ASSERT_TRUE(c.ok()) << c.message();
    EXPECT_TRUE(replaced);
    EXPECT_EQ(c->alias, "my-tool");
    EXPECT_EQ(c->extra_aliases, (std::vector<std::string>{" edge ", "x-y"}));
    EXPECT_TRUE(c->args.empty());
    EXPECT_TRUE(c->env.empty());
    EXPECT_EQ(c->working_dir, "/tmp");
}

// Index handling of the row editors: indexes outside the list are ignored, and later rows move up
// when one is removed.
TEST(ManagerDraftsTest, RowEditors) {
    ManagerHarness h;
    ASSERT_TRUE(h.open().ok());
    for (int i = 0; i < 20; ++i) h.w().invoke_add_extra_alias();
    // Twenty requests give sixteen rows: adding stops at the limit without complaint.
    EXPECT_EQ(h.w().draft_extra_aliases().size(), 16);
    EXPECT_TRUE(h.w().dirty());
    // One past the last row (the valid indexes are 0 to 15) and one before the first. Both must
    // leave the list alone.
    h.w().invoke_remove_extra_alias(16);
    h.w().invoke_remove_extra_alias(-1);
    EXPECT_EQ(h.w().draft_extra_aliases().size(), 16);
    h.w().invoke_edit_extra_alias(3, "three");
    EXPECT_EQ(q(h.w().draft_extra_aliases()[3]), "three");
    // Edited in place: the window saw a row write, not a new list.
    EXPECT_EQ(h.record->writes_of("draft_extra_aliases[3]"), std::vector<std::string>{"three"});
    h.w().invoke_edit_extra_alias(99, "x");
    EXPECT_EQ(h.w().draft_extra_aliases().size(), 16);
    // Always removes the front row, as the rest move up each time. Once the list is empty again it
    // equals the empty command, so the draft is clean.
    for (int i = 0; i < 16; ++i) h.w().invoke_remove_extra_alias(0);
    EXPECT_FALSE(h.w().dirty());

    h.w().invoke_add_arg();
    h.w().invoke_add_arg();
    h.w().invoke_edit_arg(1, "--b");
    EXPECT_EQ(h.w().draft_args(), rows({"", "--b"}));
    h.w().invoke_remove_arg(0);
    // "--b" was at index 1 and has moved to 0; an index kept from before a removal points at
    // another row.
    EXPECT_EQ(h.w().draft_args(), rows({"--b"}));
}

// Duplicating needs a stored command in the editor. The copy is a new draft, so what it holds
// counts as unsaved from the start.
TEST(ManagerDraftsTest, DuplicateAndNewAreGuarded) {
    ManagerHarness h;
    const Command stored = h.seed("dup", "Dup");
    ASSERT_TRUE(h.open().ok());
    h.w().invoke_duplicate_command();  // no baseline: nothing
    EXPECT_EQ(q(h.w().editor_title()), "新建命令");
    EXPECT_EQ(q(h.w().draft_title()), "");
    h.w().invoke_row_clicked(0);
    EXPECT_EQ(q(h.w().status_text()), "修改后点击「保存」才会生效。");
    EXPECT_EQ(h.w().current_row(), 0);
    h.w().invoke_duplicate_command();
    EXPECT_EQ(q(h.w().editor_title()), "新建命令");
    // The alias is left out of the copy because it has to be unique; the title and the rest can be
    // taken over.
    EXPECT_EQ(q(h.w().draft_alias()), "");
    EXPECT_EQ(q(h.w().draft_title()), "Dup");
    EXPECT_TRUE(h.w().dirty());
    // The form no longer holds the command in the list, so no row may stay marked.
    EXPECT_EQ(h.w().current_row(), -1);
    EXPECT_EQ(q(h.w().status_text()), "命令已复制到草稿，请填写新的唯一别名后保存。");
    // New in batch mode does nothing; a duplicate is dirty, so new asks first.
    h.w().invoke_new_command();
    EXPECT_TRUE(h.w().confirm_visible());
    EXPECT_EQ(q(h.w().confirm_accept_text()), "保存并继续");
    EXPECT_EQ(q(h.w().confirm_title()), "「Dup」还没保存");
}

// Prompt x answer x save outcome for each kind of waiting action.
TEST(ManagerDraftsTest, PromptAnswersForEveryPendingKind) {
    enum class Kind { open_row, batch, close };
    enum class Answer { accept_ok, accept_refused, discard, cancel };
    for (Kind kind : {Kind::open_row, Kind::batch, Kind::close}) {
        for (Answer answer : {Answer::accept_ok, Answer::accept_refused, Answer::discard, Answer::cancel}) {
            // The number names the run: tens for the action, units for the answer. 21 is close
            // with a refused save.
            SCOPED_TRACE(static_cast<int>(kind) * 10 + static_cast<int>(answer));
            ManagerHarness h;
            h.seed("first", "First");
            h.seed("second", "Second");
            h.seed("taken");
            ASSERT_TRUE(h.open().ok());
            h.w().invoke_row_clicked(0);
            h.edit([&](FakeManagerView& w) {
                w.set_draft_title("First edited");
                // "taken" belongs to the third seeded command, so the form accepts the draft and
                // the refusal comes from the store, after the prompt has already closed.
                if (answer == Answer::accept_refused) w.set_draft_alias("taken");  // the store refuses it
            });
            switch (kind) {
                case Kind::open_row: h.w().invoke_row_clicked(1); break;
                case Kind::batch: h.w().invoke_toggle_batch_mode(); break;
                case Kind::close: h.w().invoke_close_requested(); break;
            }
            ASSERT_TRUE(h.w().confirm_visible());
            EXPECT_EQ(h.w().confirm_kind(), 3);
            EXPECT_EQ(q(h.w().confirm_title()), "「First edited」还没保存");
            EXPECT_EQ(q(h.w().confirm_accept_text()), kind == Kind::close ? "保存并关闭" : "保存并继续");
            EXPECT_EQ(q(h.w().confirm_discard_text()), "不保存");
            EXPECT_EQ(q(h.w().confirm_cancel_text()), "返回编辑");
            // For the batch action this shows that the mode is not switched on ahead of the
            // answer.
            EXPECT_FALSE(h.w().batch_mode());

            switch (answer) {
                case Answer::accept_ok:
                case Answer::accept_refused:
                    h.w().invoke_confirm_accepted();
                    EXPECT_FALSE(h.w().confirm_visible());
                    ASSERT_TRUE(h.wait_idle());
                    // The continuation runs on a turn of its own.
                    if (answer == Answer::accept_ok) {
                        // is_open is tested first: after a carried-out close the wait must end
                        // without looking at the controller.
                        ASSERT_TRUE(spin_until([&] {
                            return !h.is_open() || h.controller().pending.kind == PendingDraftAction::Kind::none;
                        }));
                    }
                    break;
                // A close does not take effect within the call, so this waits a moment for it. For
                // the other two actions the window stays open and the wait simply runs out, which
                // is why its result is not checked.
                case Answer::discard: h.w().invoke_discard_draft(); spin_until([&] { return !h.is_open(); }, 50); break;
                case Answer::cancel: h.w().invoke_resume_editing(); break;
            }

            const bool carried_out = answer == Answer::accept_ok || answer == Answer::discard;
            if (answer == Answer::accept_refused) {
                EXPECT_EQ(q(h.w().notice_title()), "操作未完成");
                EXPECT_EQ(q(h.w().status_text()), "这个别名已被其他命令使用，请换一个。");
                EXPECT_EQ(q(h.w().draft_alias()), "taken");  // every edit kept
                // The action is still remembered after the refusal, but the flag that ties it to a
                // save is off.
                EXPECT_FALSE(h.controller().continue_after_save);
                EXPECT_NE(h.controller().pending.kind, PendingDraftAction::Kind::none);
            }
            if (answer == Answer::cancel) {
                EXPECT_EQ(q(h.w().status_text()), "继续编辑，修改已保留。");
                EXPECT_EQ(q(h.w().draft_title()), "First edited");
                EXPECT_EQ(h.controller().pending.kind, PendingDraftAction::Kind::none);
            }
            if (answer == Answer::accept_ok) {
                // Id 1 is "first", the command seeded first and the one edited in the form.
                EXPECT_EQ(h.stored(1)->title, "First edited");
            }
            if (answer == Answer::discard) {
                EXPECT_EQ(h.stored(1)->title, "First");
            }
            switch (kind) {
                case Kind::open_row: {
                    // The list marks the command the form holds.
                    const std::string shown = carried_out ? "second" : "first";
                    const int row = h.w().current_row();
                    ASSERT_GE(row, 0);
                    ASSERT_LT(static_cast<std::size_t>(row), h.controller().visible_commands.size());
                    // Looks up the marked row in the list instead of assuming its number, so the
                    // check holds in whatever order the list shows the commands.
                    EXPECT_EQ(h.controller().visible_commands[static_cast<std::size_t>(row)].alias, shown);
                    if (carried_out) {
                        EXPECT_EQ(q(h.w().draft_alias()), "second");
                        EXPECT_FALSE(h.w().dirty());
                        EXPECT_EQ(q(h.w().status_text()), "已放弃未保存改动");
                    }
                    break;
                }
                case Kind::batch:
                    // carried_out is false for both a refused save and a return to the form, so
                    // batch mode must still be off in these two runs.
                    EXPECT_EQ(h.w().batch_mode(), carried_out);
                    if (carried_out) {
                        EXPECT_EQ(q(h.w().status_text()), "已放弃未保存改动；请选择命令进行批量操作");
                    }
                    break;
                // A refused save must leave the window open, or the edits it keeps would be lost
                // with it.
                case Kind::close: EXPECT_EQ(h.is_open(), !carried_out); break;
            }
        }
    }
}

// The discard button asks even when there is nothing to lose, unlike a row click or a close, which
// ask only about a dirty draft.
TEST(ManagerDraftsTest, DiscardButtonOnACleanDraftStillAsks) {
    ManagerHarness h;
    h.seed("clean", "Clean");
    ASSERT_TRUE(h.open().ok());
    h.w().invoke_row_clicked(0);
    h.w().invoke_discard_requested();
    EXPECT_TRUE(h.w().confirm_visible());
    EXPECT_EQ(q(h.w().status_text()), "确认放弃当前未保存改动？");
    h.w().invoke_discard_draft();
    EXPECT_EQ(q(h.w().status_text()), "已放弃未保存改动");
    // Discarding loads the stored command into the form again; it does not empty the form.
    EXPECT_EQ(q(h.w().draft_title()), "Clean");
}

// The prompt names the draft by its title, then by its alias, then as "新建命令". Each step fills in
// one more field on the same draft and asks again.
TEST(ManagerDraftsTest, PromptNameFallsBackToAliasThenNewCommand) {
    ManagerHarness h;
    ASSERT_TRUE(h.open().ok());
    // Makes the draft dirty without giving it a title or an alias, so neither name is there to
    // quote.
    h.edit([](FakeManagerView& w) { w.set_draft_enabled(false); });
    h.w().invoke_close_requested();
    EXPECT_EQ(q(h.w().confirm_title()), "「新建命令」还没保存");
    EXPECT_EQ(q(h.w().status_text()), "关闭前请保存，或选择「不保存」放弃修改。");
    h.w().invoke_resume_editing();
    h.edit([](FakeManagerView& w) { w.set_draft_alias("al"); });
    h.w().invoke_close_requested();
    EXPECT_EQ(q(h.w().confirm_title()), "「al」还没保存");
    h.w().invoke_resume_editing();
    // Two spaces are not an empty title, so they win over the alias "al" and are quoted as they
    // are.
    h.edit([](FakeManagerView& w) { w.set_draft_title("  "); });
    h.w().invoke_close_requested();
    EXPECT_EQ(q(h.w().confirm_title()), "「  」还没保存");
}

// A long name (within the limit) is quoted cut, so the card, the prompt and the question stay small
// enough for their buttons to be reached.
TEST(ManagerDraftsTest, LongNamesAreQuotedCutInTheNoticeThePromptAndTheDeleteQuestion) {
    std::string long_name;
    // The character takes three bytes in UTF-8, so this name is 3900 bytes long. The expected cut
    // is 80 whole characters plus the ellipsis; counting bytes would cut far earlier.
    for (int i = 0; i < 1300; ++i) long_name += "名";
    std::string cut;
    for (int i = 0; i < 80; ++i) cut += "名";
    cut += "…";
    ManagerHarness h;
    const Command named = h.seed("long", long_name);
    ASSERT_TRUE(h.open(named).ok());
    h.w().invoke_delete_command();
    EXPECT_EQ(q(h.w().confirm_title()), "删除「" + cut + "」？");
    h.w().invoke_resume_editing();
    // The extra character makes the draft dirty but lies far beyond the cut, so the quoted name
    // stays the same as in the delete question.
    h.edit([&](FakeManagerView& w) { w.set_draft_title(QString::fromStdString(long_name + "改")); });
    // Called directly, as no import runs here; only the name quoted in the title is checked.
    manager_detail::show_unsaved_draft_notice(h.w(), "导入");
    EXPECT_EQ(q(h.w().notice_title()), "「" + cut + "」还没保存");
    h.w().invoke_close_requested();
    EXPECT_EQ(q(h.w().confirm_title()), "「" + cut + "」还没保存");
}

}  // namespace
}  // namespace murvale::app::testing
