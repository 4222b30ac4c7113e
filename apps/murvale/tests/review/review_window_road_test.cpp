// The drop road through the real review window, offscreen: three dropped files, one of them
// named like a library command; the clashing row is kept beside the existing one, the batch is
// committed behind one backup and the library holds all three, the clashing one as "{alias}-2".

#include "review_test_support.h"
#include "review/review_window_factory.h"

#include <QQmlEngine>
#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(MurvalePlugin)

namespace murvale::app::testing {
namespace {

TEST(ReviewWindowRoadTest, DroppedFilesWithOneClashKeptBoth) {
    ReviewHarness h;
    QQmlEngine engine;
    QPointer<ReviewView> real;
    h.env->make_window = [&]() -> Result<std::unique_ptr<ReviewView>> {
        auto made = create_review_window(engine);
        if (made) real = made->get();
        return made;
    };
    h.seed("calc");
    std::vector<std::string> paths;
    for (const char* name : {"calc", "alpha", "beta"}) {
        const auto p = h.folder.path() / name;
        std::ofstream(p) << "#!/bin/sh\n";
        paths.push_back(p.string());
    }
    ASSERT_TRUE(check_items_for_review(import::ReviewSourceKind::dropped_items, paths, h.svc()).ok());
    ASSERT_TRUE(real);
    ASSERT_TRUE(h.wait_idle());
    EXPECT_EQ(text(real->header_title()), "添加拖入的项目");
    ASSERT_EQ(real->rows().size(), 3);
    EXPECT_EQ(real->conflict_count(), 1);
    EXPECT_EQ(text(real->banner_title()), "1 条命令的别名重名");
    int clashing = -1;
    for (const auto& row : real->rows())
        if (row.status == 1) clashing = row.row;
    ASSERT_GE(clashing, 0);
    real->invoke_row_choice_changed(clashing, 3);
    EXPECT_EQ(text(real->commit_text()), "添加 3 条命令");
    ASSERT_TRUE(real->can_commit());
    // No overwrite: the commit needs no confirmation.
    real->invoke_commit_clicked();
    EXPECT_FALSE(real->confirm_visible());
    ASSERT_TRUE(spin_until([&] { return real && !real->toast_text().isEmpty(); }));
    EXPECT_EQ(text(real->toast_text()), "已添加 3 条命令");
    EXPECT_TRUE(h.stored("calc-2"));
    EXPECT_TRUE(h.stored("alpha"));
    EXPECT_TRUE(h.stored("beta"));
    EXPECT_EQ(h.backups("before-review-").size(), 1u);
    ASSERT_TRUE(h.wait_closed());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The same file through the real window: its own properties hold the excerpt, and selecting the
// row lays out only that.
TEST(ReviewWindowRoadTest, AHugeTitleIsShownAsAnExcerpt) {
    ReviewHarness h;
    QQmlEngine engine;
    QPointer<ReviewView> real;
    h.env->make_window = [&]() -> Result<std::unique_ptr<ReviewView>> {
        auto made = create_review_window(engine);
        if (made) real = made->get();
        return made;
    };
    const auto path = h.write_huge_title_export();
    ASSERT_TRUE(open_import_review_window(std::nullopt, std::nullopt, h.svc(), true).ok());
    ASSERT_TRUE(real);
    real->invoke_choose_file();
    h.pending_pick->send(PickOutcome::chosen(path.string()));
    ASSERT_TRUE(spin_until([&] { return real && real->all_count() == 1; }));
    ASSERT_TRUE(h.wait_idle());
    ASSERT_EQ(real->rows().size(), 1);
    real->invoke_row_selected(real->rows().front().row);
    EXPECT_EQ(text(real->detail_alias()), "huge");
    EXPECT_TRUE(real->detail_title().endsWith(QStringLiteral("…")));
    EXPECT_LE(longest_review_text(*real), kLongestReviewText);
    reset_review_state_for_tests();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
}  // namespace murvale::app::testing
