// What the review session hands the review window, built from a batch: the row records, the
// filter and search walk, the banner notice and the busy phase.
#include "murvale/core/command_rules.h"
#include "review/review_presentation.h"
#include "review_window_support.h"

#include <gtest/gtest.h>

namespace murvale::app {
namespace {

using import::ReviewBatch;
using import::ReviewRow;
using import::RowStatus;

// A row with a command. The target also serves as the candidate's source, so a test that expects
// an empty title, or no match in a search, can't blame a missing source. The clash stays unset; a
// test that needs one sets it afterwards.
ReviewRow row_with(std::uint32_t id, RowStatus status, const std::string& alias, const std::string& title,
                   const std::string& target) {
    ReviewRow r;
    r.id = id;
    r.status = status;
    r.command = new_command(alias, title, target);
    r.candidate.source = target;
    return r;
}

// The command is left unset, so the row view has only the source to build a title from, and alias
// and target come out empty.
ReviewRow row_without_command(std::uint32_t id, const std::string& source) {
    ReviewRow r;
    r.id = id;
    r.status = RowStatus::blocked;
    r.checked = false;
    r.candidate.source = source;
    return r;
}

// The caption depends on three inputs, not on the status alone: a conflict reads differently with
// and without a clashing stored command, and membership of an overwrite group outranks both, even
// on a ready row.
TEST(ReviewPresentation, StatusCaptions) {
    struct Case {
        RowStatus status;
        bool clash;
        bool group;
        const char* text;
    };
    const Case cases[] = {
        {RowStatus::ready, false, false, "可导入"},     {RowStatus::conflict, true, false, "别名重名"},
        {RowStatus::conflict, false, false, "本批重复"}, {RowStatus::blocked, false, false, "无法导入"},
        {RowStatus::attention, false, false, "需留意"}, {RowStatus::conflict, true, true, "重复覆盖"},
        {RowStatus::ready, false, true, "重复覆盖"},
    };
    for (const Case& c : cases) {
        ReviewRow r = row_with(1, c.status, "np", "记事本", "notepad.exe");
        // Without a clash, a conflict row is one repeated within the batch, which gives the third
        // case its own caption.
        if (c.clash) r.clash = new_command("np", "Notepad", "C:\\np.exe");
        EXPECT_EQ(review_row_view(r, c.group).status_text, QString::fromUtf8(c.text)) << c.text;
    }
}

TEST(ReviewPresentation, RowRecords) {
    ReviewRow r = row_with(41, RowStatus::conflict, "np", "", "C:\\np.exe");
    r.choice = import::ConflictChoice::keep_both;
    r.edited = true;
    r.checked = false;
    const ReviewRowView v = review_row_view(r, false);
    EXPECT_EQ(v.row, 41);
    EXPECT_EQ(v.title, QString());  // the command's title, also when empty
    EXPECT_EQ(v.alias, QStringLiteral("np"));
    EXPECT_EQ(v.target, QStringLiteral("C:\\np.exe"));
    // The same number the window sends back when a row's choice changes to keeping both, so the
    // two directions must agree.
    EXPECT_EQ(v.choice, 3);
    EXPECT_EQ(v.status, 1);
    EXPECT_FALSE(v.checked);
    EXPECT_TRUE(v.has_command);
    EXPECT_TRUE(v.edited);

    struct Case {
        const char* source;
        const char* title;
    };
    // The title is the last path component, after either kind of slash, without its extension. A
    // leading dot starts no extension, so ".hidden" stays whole, and the dot in "dir.v2" is not
    // mistaken for one. Where nothing is left after the last slash, as in "C:\Tools\", the whole
    // source is shown; blanks are kept untrimmed.
    const Case sources[] = {{"C:\\Tools\\app.lnk", "app"}, {"/home/lin/Tools/记事本.exe", "记事本"},
                            {"   ", "   "},                  {"C:\\Tools\\", "C:\\Tools\\"},
                            {"plain", "plain"},              {"C:\\dir.v2\\.hidden", ".hidden"}};
    for (const Case& c : sources) {
        const ReviewRowView b = review_row_view(row_without_command(2, c.source), false);
        EXPECT_EQ(b.title, QString::fromUtf8(c.title)) << c.source;
        EXPECT_TRUE(b.alias.isEmpty());
        EXPECT_TRUE(b.target.isEmpty());
        EXPECT_FALSE(b.has_command);
    }
}

TEST(ReviewPresentation, FilterAndSearchWalk) {
    ReviewBatch batch;
    batch.rows.push_back(row_with(0, RowStatus::ready, "notes", "notes list", "C:\\n.exe"));
    batch.rows.push_back(row_with(1, RowStatus::attention, "calc", "计算器", "C:\\Windows\\calc.exe"));
    batch.rows.push_back(row_with(2, RowStatus::conflict, "np", "Notepad", "notepad.exe"));
    batch.rows.push_back(row_without_command(3, "C:\\Notes\\broken.lnk"));
    batch.rows.push_back(row_with(4, RowStatus::ready, "gone", "Notes old", "x"));
    // Must follow the push of row 4 directly, since back() names the newest row. Its title "Notes
    // old" would match the searches below, so its absence shows that removed rows are skipped.
    batch.rows.back().removed = true;
    batch.rows.push_back(row_with(5, RowStatus::blocked, "ÄRGER", "Übel", "C:\\ä.exe"));

    auto walk = [&](int filter, const QString& search) {
        std::vector<std::uint32_t> ids;
        // Each call starts a fresh walk over the shared batch. The loop tests whether next() gave
        // an id, not the id's value, so row 0 does not end it.
        FilteredReviewRows rows(batch, filter, review_search_query(search));
        while (auto id = rows.next()) ids.push_back(*id);
        return ids;
    };
    using Ids = std::vector<std::uint32_t>;
    EXPECT_EQ(walk(0, {}), (Ids{0, 1, 2, 3, 5}));
    EXPECT_EQ(walk(1, {}), (Ids{0, 1}));  // attention rows with the ready ones
    EXPECT_EQ(walk(2, {}), (Ids{2}));
    EXPECT_EQ(walk(3, {}), (Ids{3, 5}));
    // An unknown filter number lists the same rows as filter 0.
    EXPECT_EQ(walk(7, {}), (Ids{0, 1, 2, 3, 5}));
    EXPECT_EQ(walk(0, QStringLiteral("  Notes ")), (Ids{0}));  // the row without a command has no text
    // Case is ignored and part of a word is enough: "note" is found in "notes" and in "Notepad".
    EXPECT_EQ(walk(0, QStringLiteral("NOTE")), (Ids{0, 2}));
    EXPECT_EQ(walk(0, QStringLiteral("计算")), (Ids{1}));
    EXPECT_EQ(walk(0, QStringLiteral("windows\\calc")), (Ids{1}));
    // Case folding reaches beyond ASCII: the stored alias is "ÄRGER".
    EXPECT_EQ(walk(0, QStringLiteral("ärger")), (Ids{5}));
    EXPECT_EQ(walk(0, QStringLiteral("np notepad")), (Ids{2}));  // across the joined fields
    // Filter and search must both hold; "calc" matches row 1, but that is an attention row, listed
    // under filter 1.
    EXPECT_EQ(walk(2, QStringLiteral("calc")), (Ids{}));
}

TEST(ReviewPresentation, NoticeAndPhase) {
    // Declared before the window so that it is destroyed after it.
    QQmlEngine engine;
    auto made = create_review_window(engine);
    ASSERT_TRUE(made.ok()) << made.message();
    ReviewView& view = **made;
    // Set beforehand so that the empty text checked below proves the notice clears an earlier
    // action.
    view.set_banner_action_text(QStringLiteral("重新检查"));
    show_review_notice(view, QStringLiteral("无法导入"), QStringLiteral("备份命令数量超过导入上限"), 4);
    show_review_notice(view, QStringLiteral("无法导入"), QStringLiteral("备份命令数量超过导入上限"), 4);
    EXPECT_EQ(view.banner_serial(), 2);  // the same notice twice is still noticed
    EXPECT_EQ(view.banner_title(), QStringLiteral("无法导入"));
    EXPECT_EQ(view.banner_tone(), 4);
    EXPECT_TRUE(view.banner_action_text().isEmpty());

    struct Case {
        int phase;
        bool busy;
        const char* cancel;
    };
    // Phase 0 comes last, straight after a busy one, so the check shows that busy is switched off
    // again and not merely never set.
    for (const Case& c : {Case{1, true, "停止等待"}, Case{2, true, "停止等待"}, Case{3, true, "取消"},
                          Case{4, true, "取消"}, Case{0, false, "取消"}}) {
        set_review_phase(view, c.phase);
        EXPECT_EQ(view.busy(), c.busy) << c.phase;
        EXPECT_EQ(view.cancel_text(), QString::fromUtf8(c.cancel)) << c.phase;
    }
}

}  // namespace
}  // namespace murvale::app
