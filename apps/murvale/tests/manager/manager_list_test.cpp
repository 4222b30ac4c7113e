// The manager's list: search, the status and category filters, the options and their counts, the
// highlighted row, batch mode and its selection.

#include "manager_test_support.h"

namespace murvale::app::testing {
namespace {

// Reads the aliases from the controller in list order, so comparing the result also checks the
// sorting.
std::vector<std::string> listed(const ManagerHarness& h) {
    std::vector<std::string> out;
    for (const auto& c : h.controller().visible_commands) out.push_back(c.alias);
    return out;
}

TEST(ManagerListTest, CategoryOptionsCountsAndFallback) {
    ManagerHarness h;
    h.seed("a1", "", "Dev");
    h.seed("a2", "", "dev");  // folds into the same key
    h.seed("b1", "", "办公");
    h.seed("c1");
    // The last argument stores the command disabled. It has no category either, so it counts both
    // under index 1 and as the one disabled command.
    h.seed("d1", "", "", false);
    ASSERT_TRUE(h.open().ok());
    EXPECT_EQ(h.w().category_options().size(), 4);
    EXPECT_EQ(q(h.w().category_options()[0]), "全部分类");
    EXPECT_EQ(q(h.w().category_options()[1]), "未分类（空）");
    // Five commands in total, c1 and d1 without category, a1 and a2 together under "dev", and b1
    // under 办公.
    EXPECT_EQ(h.w().category_counts(), (QList<int>{5, 2, 2, 1}));
    EXPECT_EQ(h.w().total_count(), 5);
    EXPECT_EQ(h.w().enabled_count(), 4);
    EXPECT_EQ(h.w().disabled_count(), 1);
    // The display text of a folded key is that of the last command in index order.
    const QStringList labels = h.w().category_options();
    EXPECT_TRUE(labels.contains(QStringLiteral("分类 · dev")));

    struct Case {
        int category;
        int status;
        const char* search;
        std::vector<std::string> rows;
    };
    // The position is looked up by label rather than written as a number; indexOf would give -1 if
    // the label were missing.
    const int dev = static_cast<int>(labels.indexOf(QStringLiteral("分类 · dev")));
    // Status 1 lists enabled commands and 2 disabled ones, so among the two commands without
    // category, c1 answers to 1 and d1 to 2.
    const std::vector<Case> cases{
        {0, 0, "", {"a1", "a2", "b1", "c1", "d1"}},
        {1, 0, "", {"c1", "d1"}},
        {1, 2, "", {"d1"}},
        {1, 1, "", {"c1"}},
        {dev, 0, "", {"a1", "a2"}},
        {0, 0, "a", {"a1", "a2"}},
        {0, 0, "  ", {}},
    };
    // Each case sets all three inputs before the one callback, so nothing carries over from the
    // case before.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.category) + "/" + std::to_string(c.status) + "/" + c.search);
        h.w().set_category_filter_index(c.category);
        h.w().set_status_filter(c.status);
        h.w().set_search_text(QString::fromUtf8(c.search));
        h.w().invoke_filter_changed(h.w().search_text());
        if (std::string(c.search) == "  ") {
            // Only spaces go to the search as typed; every target contains the empty text.
            EXPECT_EQ(listed(h).size(), 5u);
        } else {
            EXPECT_EQ(listed(h), c.rows);
        }
        // The window's row model and the controller's list must have the same length, because row
        // callbacks pass a position that is used for both.
        EXPECT_EQ(h.w().rows()->count(), static_cast<int>(h.controller().visible_commands.size()));
    }
    h.w().set_search_text("");
    h.w().set_status_filter(0);

    // The chosen category vanishes: back to all categories.
    h.w().set_category_filter_index(dev);
    // Refreshes with the category chosen while it still exists, so that the next refresh has a
    // choice to lose.
    h.w().invoke_filter_changed("");
    // Both a1 and a2 have to lose their category, since either one alone would keep the folded key
    // alive. 办公 is left so that one real category remains.
    for (const auto& c : runtime::list_commands(h.svc()))
        if (!c.category.empty() && c.category != "办公") {
            Command changed = c;
            changed.category = "";
            h.seed(changed);
        }
    h.w().invoke_filter_changed("");
    EXPECT_EQ(h.w().category_filter_index(), 0);
    // All commands, without category, and 办公.
    EXPECT_EQ(h.w().category_options().size(), 3);
}

// The option without category exists whatever its count, so a count of zero must not throw the
// user back to all commands as a vanished category does.
TEST(ManagerListTest, UncategorisedStaysChosenAtZero) {
    ManagerHarness h;
    h.seed("x", "", "Cat");
    ASSERT_TRUE(h.open().ok());
    h.w().set_category_filter_index(1);
    h.w().invoke_filter_changed("");
    EXPECT_EQ(h.w().category_filter_index(), 1);
    EXPECT_EQ(h.w().category_counts(), (QList<int>{1, 0, 1}));
    EXPECT_TRUE(h.controller().visible_commands.empty());
}

TEST(ManagerListTest, UnchangedLabelsKeepTheModel) {
    ManagerHarness h;
    h.seed("x", "", "Cat");
    ASSERT_TRUE(h.open().ok());
    // Opening wrote the options once; clearing the record leaves just what the refresh writes.
    // Setting equal labels again would needlessly replace the model the window shows.
    h.record->clear();
    h.w().invoke_filter_changed("");
    EXPECT_TRUE(h.record->writes_of("category_options").empty());
}

TEST(ManagerListTest, CurrentRowFollowsTheBaseline) {
    ManagerHarness h;
    h.seed("r0");
    const Command r1 = h.seed("r1");
    ASSERT_TRUE(h.open(r1).ok());
    // The list was computed before the prefill became the draft; the next recomputation finds it.
    EXPECT_EQ(h.w().current_row(), -1);
    h.w().invoke_filter_changed("");
    EXPECT_EQ(h.w().current_row(), 1);
    // r1 is still the command being edited, but the search hides it, so no row may be highlighted.
    h.w().set_search_text("r0");
    h.w().invoke_filter_changed("r0");
    EXPECT_EQ(h.w().current_row(), -1);
}

TEST(ManagerListTest, RowClicksAreGuarded) {
    ManagerHarness h;
    h.seed("c0", "Zero");
    h.seed("c1", "One");
    ASSERT_TRUE(h.open().ok());
    // Both ends of the range: 5 lies past the two rows and -1 before them. Neither may select
    // anything or reach into the list.
    h.w().invoke_row_clicked(5);
    h.w().invoke_row_clicked(-1);
    EXPECT_EQ(h.w().current_row(), -1);
    h.w().invoke_row_clicked(0);
    EXPECT_EQ(h.w().current_row(), 0);
    // The unsaved change makes the next click wait for an answer instead of switching.
    h.edit([](FakeManagerView& w) { w.set_draft_title("changed"); });
    h.w().invoke_row_clicked(1);
    EXPECT_EQ(h.w().current_row(), 0);  // unchanged behind the prompt
    EXPECT_TRUE(h.w().confirm_visible());
    EXPECT_EQ(q(h.w().status_text()), "有未保存的修改，请保存、不保存或返回编辑。");
    // Answers the prompt by returning to the form, then asks to discard and confirms it, so batch
    // mode is entered without unsaved edits.
    h.w().invoke_resume_editing();
    h.w().invoke_discard_requested();
    h.w().invoke_discard_draft();
    h.w().invoke_toggle_batch_mode();
    ASSERT_TRUE(h.w().batch_mode());
    h.w().invoke_row_clicked(1);  // batch mode: nothing
    EXPECT_EQ(h.w().current_row(), 0);
}

TEST(ManagerListTest, SelectionLivesOnlyInBatchModeAndEveryRefilterEmptiesIt) {
    ManagerHarness h;
    for (int i = 0; i < 4; ++i) h.seed("s" + std::to_string(i));
    ASSERT_TRUE(h.open().ok());
    h.w().invoke_row_checked(0, true);  // not in batch mode
    EXPECT_EQ(h.w().selected_count(), 0);
    h.w().invoke_toggle_batch_mode();
    // Taken after batch mode is on, so the comparison below covers the row ticks and nothing
    // earlier.
    const int models = h.record->rows_models;
    h.w().invoke_row_checked(0, true);
    h.w().invoke_row_checked(2, true);
    // Row 9 does not exist among the four, so the count stays at 2.
    h.w().invoke_row_checked(9, true);
    EXPECT_EQ(h.w().selected_count(), 2);
    EXPECT_EQ(h.record->rows_models, models);  // rows changed in place
    EXPECT_TRUE(h.w().rows()->row(2)->selected);
    h.w().invoke_row_checked(0, false);
    EXPECT_EQ(h.w().selected_count(), 1);
    EXPECT_FALSE(h.w().rows()->row(0)->selected);
    h.w().invoke_select_all(true);
    EXPECT_EQ(h.w().selected_count(), 4);
    EXPECT_TRUE(h.w().rows()->row(3)->selected);
    h.w().set_search_text("s1");
    // The refresh empties the selection but keeps batch mode, so commands no longer listed cannot
    // remain selected out of sight.
    h.w().invoke_filter_changed("s1");
    EXPECT_TRUE(h.w().batch_mode());
    EXPECT_EQ(h.w().selected_count(), 0);
    EXPECT_TRUE(h.controller().selection.empty());
    h.w().set_search_text("nothing-matches");
    // The window's search text matches nothing while the argument is empty. Selecting all then
    // gives 0, so the list follows the window's text; going by the argument would have listed and
    // selected four.
    h.w().invoke_filter_changed("");
    h.w().invoke_select_all(true);
    EXPECT_EQ(h.w().selected_count(), 0);
    h.w().invoke_toggle_batch_mode();
    EXPECT_FALSE(h.w().batch_mode());
}

// Select all and clear change the listed rows' flags in the model the window already has: the
// window rebuilds no row, and the selection holds exactly the listed commands at their revisions.
TEST(ManagerListTest, SelectAllAndClearChangeTheFlagsInPlace) {
    ManagerHarness h;
    // "other" does not match the search below, so selecting all has to leave it out.
    for (const char* alias : {"sel-a", "sel-b", "other", "sel-c"}) h.seed(alias);
    ASSERT_TRUE(h.open().ok());
    h.w().set_search_text("sel");
    h.w().invoke_filter_changed("sel");
    h.w().invoke_toggle_batch_mode();
    ASSERT_EQ(listed(h).size(), 3u);
    const int models = h.record->rows_models;
    std::vector<std::pair<int, int>> changed;  // first and last row of each report
    // Connected after the search and the switch to batch mode, so just the changes made by the
    // calls below are collected.
    QObject::connect(h.w().rows(), &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& from, const QModelIndex& to) { changed.emplace_back(from.row(), to.row()); });
    // Ends on true, so that the three rows are selected when one of them is unticked at the end.
    for (const bool all : {true, false, true}) {
        SCOPED_TRACE(all);
        h.w().invoke_select_all(all);
        EXPECT_EQ(h.w().selected_count(), all ? 3 : 0);
        EXPECT_EQ(h.controller().selection.size(), all ? 3u : 0u);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(h.w().rows()->row(i)->selected, all) << i;
    }
    EXPECT_EQ(h.record->rows_models, models) << "no new model";
    // Three calls, each reporting rows 0 to 2 once, give {0,2} three times. One report per row
    // would give nine entries.
    EXPECT_EQ(changed, (std::vector<std::pair<int, int>>(3, {0, 2}))) << "one report over the list per call";
    // The selection maps an id to the revision that was listed; at() throws if a listed command is
    // missing from it.
    for (const Command& c : h.controller().visible_commands) EXPECT_EQ(h.controller().selection.at(c.id), c.revision);
    // One row taken out again: the other flags stay.
    h.w().invoke_row_checked(1, false);
    EXPECT_EQ(h.w().selected_count(), 2);
    EXPECT_TRUE(h.w().rows()->row(0)->selected);
    EXPECT_FALSE(h.w().rows()->row(1)->selected);
    EXPECT_TRUE(h.w().rows()->row(2)->selected);
}

TEST(ManagerListTest, TypingWhileBusyLeavesTheListUntilTheResult) {
    ManagerHarness h;
    h.seed("keep");
    h.seed("other");
    ASSERT_TRUE(h.open().ok());
    // Holds the save at the gate, so the manager stays busy for as long as the test needs.
    h.hold("save");
    h.w().set_draft_alias("third");
    h.w().set_draft_target("/bin/true");
    h.w().invoke_save();
    ASSERT_TRUE(h.wait_held());
    h.w().set_search_text("other");
    h.w().invoke_filter_changed("other");
    // The typed text is in the window, but the list still shows both commands while the save runs.
    EXPECT_EQ(listed(h).size(), 2u);
    h.gate_release();
    ASSERT_TRUE(h.wait_idle());
    // The save's result brings the postponed refresh. It uses the text typed meanwhile, so neither
    // "keep" nor the new "third" is listed.
    EXPECT_EQ(listed(h), std::vector<std::string>{"other"});
}

}  // namespace
}  // namespace murvale::app::testing
