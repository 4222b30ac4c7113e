// Rows from commands, and the two refreshes of the launcher's results.
#include "launcher/launcher_results.h"

#include "launcher/launcher_handlers.h"
#include "launcher_test_support.h"
#include "murvale/core/command_rules.h"
#include "services/icon_cache.h"

#include <gtest/gtest.h>

namespace murvale::app {
namespace {

using testing::LauncherHarness;
using testing::program_command;
using testing::spin_until;

// Decodes the literals as UTF-8, which the Chinese title below needs.
QString q(const char* s) { return QString::fromUtf8(s); }

TEST(LauncherRowFields, FromACommand) {
    Command c = program_command("run", "D:\\bin\\runner", {"-x"});
    // A negative id shows that the number becomes text with its sign kept.
    c.id = -5;
    c.revision = 12;
    c.title = "运行";
    c.target = "D:\\bin\\runner  ";
    const LauncherRow row = command_to_row_fields(c);
    EXPECT_EQ(row.alias, q("run"));
    EXPECT_EQ(row.id, q("-5"));
    EXPECT_EQ(row.revision, q("12"));
    EXPECT_EQ(row.target, q("D:\\bin\\runner  "));  // as stored, not trimmed
    EXPECT_EQ(row.title, q("运行"));
    EXPECT_EQ(row.target_kind, 4);  // a program without extension
    EXPECT_TRUE(row.is_program);
    EXPECT_TRUE(row.enabled);
    EXPECT_FALSE(row.selected);
    EXPECT_FALSE(row.has_icon);
    EXPECT_TRUE(row.icon.isNull());
    // Only the kind changes, with the target left as it is, and target_kind goes from 4 to 1. The
    // kind therefore takes part in the choice and not the path alone.
    c.kind = CommandKind::open;
    EXPECT_EQ(command_to_row_fields(c).target_kind, 1);
}

// Makes cmd0, cmd1 and so on, each with a target of its own. The shared prefix lets the single
// query "cmd" match all of them.
std::vector<Command> numbered(int n, bool enabled = true) {
    std::vector<Command> out;
    for (int i = 0; i < n; ++i) {
        Command c = new_command("cmd" + std::to_string(i), "", "C:\\x" + std::to_string(i) + ".txt");
        c.enabled = enabled;
        out.push_back(c);
    }
    return out;
}

TEST(LauncherResults, EmptyLibrary) {
    LauncherHarness h;
    // A highlight left over from an earlier list: with no rows to point at, the refresh must bring
    // it back to 0.
    h.window->set_selected_index(3);
    refresh_launcher_after_library_change(*h.window, h.library.service());
    EXPECT_TRUE(h.window->library_empty());
    EXPECT_FALSE(h.window->all_disabled());
    EXPECT_EQ(h.window->result_count(), 0);
    EXPECT_EQ(h.window->selected_index(), 0);
}

TEST(LauncherResults, AllDisabled) {
    LauncherHarness h(numbered(3, false));
    h.type(q("cmd"));
    EXPECT_FALSE(h.window->library_empty());
    EXPECT_TRUE(h.window->all_disabled());
    EXPECT_EQ(h.window->result_count(), 0);
    // The disabled commands stay out of the list for an empty query too, not just for a matching
    // one.
    h.type(q(""));
    EXPECT_EQ(h.window->result_count(), 0);
}

TEST(LauncherResults, LimitAndHighlight) {
    LauncherHarness h(numbered(60));
    // All 60 commands match, so the row count below shows the limit and not the number of hits.
    ui_flags().result_limit = 8;
    h.type(q("cmd"));
    EXPECT_EQ(h.window->result_count(), 8);
    h.window->set_selected_index(7);
    h.window->set_list_viewport_y(-54);
    // A lower limit moves the highlight onto the last row.
    ui_flags().result_limit = 6;
    refresh_launcher_results(*h.window, h.library.service());
    EXPECT_EQ(h.window->result_count(), 6);
    // Index 7 lies beyond six rows, so it moves to the last one, 6 - 1 = 5.
    EXPECT_EQ(h.window->selected_index(), 5);
    // Only the full refresh scrolls up (an offset beyond the fewer rows would be pulled back).
    EXPECT_DOUBLE_EQ(h.window->list_viewport_y(), -54);
    // An index inside the list is left alone: 6 is valid among 50 rows and stays. The negative one
    // further down is raised to 0.
    h.window->set_selected_index(6);
    ui_flags().result_limit = 50;
    refresh_launcher_results(*h.window, h.library.service());
    EXPECT_EQ(h.window->result_count(), 50);
    EXPECT_EQ(h.window->selected_index(), 6);
    h.window->set_selected_index(-2);
    refresh_launcher_results(*h.window, h.library.service());
    EXPECT_EQ(h.window->selected_index(), 0);
    // Any edit of the query goes back to the top.
    h.window->set_selected_index(6);
    h.type(q("cmd"));
    EXPECT_EQ(h.window->selected_index(), 0);
    EXPECT_DOUBLE_EQ(h.window->list_viewport_y(), 0);
}

TEST(LauncherResults, IconsOnlyWhileTheSwitchIsOn) {
    LauncherHarness h(numbered(2));
    ui_flags().show_app_icons = false;
    h.type(q("cmd"));
    EXPECT_FALSE(h.window->result_row(0)->has_icon);
    // With the switch off no icon is even asked for, so nothing waits in the cache.
    EXPECT_EQ(icon_cache().pending_count(), 0u);

    // On: the first refresh misses, the delivery rebuilds the rows with icons.
    class Solid final : public IconSource {
    public:
        bool drive_is_fixed(std::string_view) override { return false; }
        // Neither a fixed drive nor a file icon is offered, so the pixels can come from kind_icon
        // alone.
        std::optional<IconPixels> file_icon(const std::string&) override { return std::nullopt; }
        std::optional<IconPixels> kind_icon(const std::string&) override {
            IconPixels p{};
            p.fill(255);
            return p;
        }
    };
    ASSERT_TRUE(icon_cache().start(std::make_shared<Solid>()).ok());
    // A QPointer turns null when the window is deleted, so an icon that arrives late does not
    // reach a dead window through this hook.
    QPointer<LauncherWindow> weak(h.window.get());
    auto ctx = h.context;
    install_icon_rows_hook([ctx, weak] { refresh_rows_after_icons(ctx, weak); });
    ui_flags().show_app_icons = true;
    // The second row is highlighted so that a rebuild which reset the selection to 0 would be
    // noticed.
    h.window->set_selected_index(1);
    refresh_launcher_results(*h.window, h.library.service());
    // The icons arrive asynchronously. Right after the refresh the row has none, and only the
    // hook's later rebuild brings it.
    EXPECT_FALSE(h.window->result_row(0)->has_icon);
    ASSERT_TRUE(spin_until([&] { return h.window->result_row(0)->has_icon; }));
    EXPECT_EQ(h.window->result_row(0)->icon.size(), QSize(32, 32));
    EXPECT_EQ(h.window->selected_index(), 1);  // the icon refresh keeps the highlight
    // The hook holds this test's context and outlives the test unless it is removed. The icon
    // switch is global as well and is turned off again.
    install_icon_rows_hook({});
    ui_flags().show_app_icons = false;
}

}  // namespace
}  // namespace murvale::app
