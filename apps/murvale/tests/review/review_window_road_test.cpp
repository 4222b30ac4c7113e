// The drop road through the real review window, offscreen: three dropped files, one of them
// named like a library command; the clashing row is kept beside the existing one, the batch is
// committed behind one backup and the library holds all three, the clashing one as "{alias}-2".

#include "review_test_support.h"
#include "murvale/platform/test_support.h"
#include "review/review_window.h"
#include "review/review_window_factory.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QMouseEvent>
#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(MurvalePlugin)

namespace murvale::app::testing {
namespace {

// The review opens the real window, made in `engine`; `real` follows the one open.
void make_real_windows(ReviewHarness& h, QQmlEngine& engine, QPointer<ReviewView>& real) {
    h.env->make_window = [&engine, &real]() -> Result<std::unique_ptr<ReviewView>> {
        auto made = create_review_window(engine);
        if (made) real = made->get();
        return made;
    };
}

// Picks `path` in the open window and waits until its one row is listed.
void pick_file_of_one_row(ReviewHarness& h, QPointer<ReviewView>& real, const std::filesystem::path& path) {
    real->invoke_choose_file();
    h.pending_pick->send(PickOutcome::chosen(path.string()));
    ASSERT_TRUE(spin_until([&] { return real && real->all_count() == 1; }));
    ASSERT_TRUE(h.wait_idle());
    ASSERT_EQ(real->rows().size(), 1);
}

// The review with the real window, made in the test's engine; `real` follows the one open.
class ReviewWindowRoadTest : public ::testing::Test {
protected:
    void SetUp() override { make_real_windows(h, engine, real); }

    // The window open on an export whose one command has an 8 MiB title.
    void open_huge_title_export() {
        path = h.write_huge_title_export();
        ASSERT_TRUE(open_import_review_window(std::nullopt, std::nullopt, h.svc(), true).ok());
        ASSERT_TRUE(real);
    }
    void close_review() {
        reset_review_state_for_tests();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The detail heading of the window open on one command titled `title`, once a frame has been
    // drawn with that row selected and the heading cut beside its badge.
    struct DetailHeading {
        QQuickWindow* quick = nullptr;
        QQuickItem* heading = nullptr;
        QQuickItem* badge = nullptr;
    };
    static QRectF box(QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }
    void open_long_title(const std::string& title, DetailHeading& out) {
        path = h.write_export({new_command("long", title, "/usr/bin/long")}, "long.json");
        ASSERT_TRUE(open_import_review_window(std::nullopt, std::nullopt, h.svc(), true).ok());
        ASSERT_TRUE(real);
        ASSERT_NO_FATAL_FAILURE(pick_file_of_one_row(h, real, path));
        real->invoke_row_selected(real->rows().front().row);
        auto* window = dynamic_cast<ReviewWindow*>(real.data());
        ASSERT_NE(window, nullptr);
        out.quick = window->quick_window();
        ASSERT_TRUE(out.quick);
        out.heading = out.quick->findChild<QQuickItem*>(QStringLiteral("review.detail.heading"));
        out.badge = out.quick->findChild<QQuickItem*>(QStringLiteral("review.detail.status"));
        ASSERT_TRUE(out.heading && out.badge);
        // Laid out once a frame has been drawn with the row selected.
        ASSERT_TRUE(spin_until([&] {
            out.quick->update();
            return out.heading->property("truncated").toBool() && out.badge->isVisible() &&
                   box(out.heading).right() <= box(out.badge).left();
        })) << box(out.heading).right() << " " << box(out.badge).left() << " " << out.badge->isVisible();
    }

    ReviewHarness h;
    QQmlEngine engine;
    QPointer<ReviewView> real;
    std::filesystem::path path;
};

TEST_F(ReviewWindowRoadTest, DroppedFilesWithOneClashKeptBoth) {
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
TEST_F(ReviewWindowRoadTest, AHugeTitleIsShownAsAnExcerpt) {
    ASSERT_NO_FATAL_FAILURE(open_huge_title_export());
    ASSERT_NO_FATAL_FAILURE(pick_file_of_one_row(h, real, path));
    real->invoke_row_selected(real->rows().front().row);
    EXPECT_EQ(text(real->detail_alias()), "huge");
    EXPECT_TRUE(real->detail_title().endsWith(QStringLiteral("…")));
    EXPECT_LE(longest_review_text(*real), kLongestReviewText);
    close_review();
}

// A long title, an unbroken word of it or a long run of CJK: the heading stays left of the badge, at
// most two lines, cut with the whole title on hover.
TEST_F(ReviewWindowRoadTest, ALongTitleKeepsTheDetailHeadingBesideTheBadge) {
    std::string cjk;
    for (int i = 0; i < 1300; ++i) cjk += "题";
    for (const std::string& title : {std::string(2000, 't'), cjk}) {
        SCOPED_TRACE(title.substr(0, 3));
        DetailHeading d;
        ASSERT_NO_FATAL_FAILURE(open_long_title(title, d));
        QQuickItem* heading = d.heading;
        EXPECT_LE(heading->property("lineCount").toInt(), 2);
        EXPECT_LT(heading->height(), 3 * 15 * 1.6);
        close_review();
    }
}

// Hovering the cut heading of a very long title opens the whole-title tip at the heading, not at
// the window's edge over the list, and the tip stays bounded.
TEST_F(ReviewWindowRoadTest, TheHeadingsWholeTitleTipOpensAtTheHeadingAndIsBounded) {
    std::string cjk;
    for (int i = 0; i < 1300; ++i) cjk += "题";
    DetailHeading d;
    ASSERT_NO_FATAL_FAILURE(open_long_title(cjk, d));
    QQuickWindow* quick = d.quick;
    QQuickItem* heading = d.heading;
    QObject* tip = nullptr;
    for (QQuickItem* child : heading->childItems())
        if (auto t = child->property("tip").value<QObject*>()) tip = t;
    ASSERT_TRUE(tip);
    const QPointF pointer = box(heading).center();
    QMouseEvent move(QEvent::MouseMove, pointer, quick->mapToGlobal(pointer), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(quick, &move);
    ASSERT_TRUE(spin_until([&] { return tip->property("opened").toBool(); }));
    const QRectF head = box(heading);
    auto* frame = tip->property("background").value<QQuickItem*>();
    ASSERT_TRUE(frame);
    const QRectF shown = box(frame);
    // Right above or below the heading, across it, and never near the window's height.
    const double gap = std::min(std::abs(shown.bottom() - head.top()), std::abs(shown.top() - head.bottom()));
    EXPECT_LE(gap, 8) << "tip " << shown.top() << "-" << shown.bottom() << ", heading " << head.top() << "-"
                      << head.bottom();
    EXPECT_LT(shown.left(), head.right());
    EXPECT_GT(shown.right(), head.left());
    // Centred on the heading, as far as the window lets it be.
    const double centred = head.center().x() - shown.width() / 2;
    const double inside = std::clamp(centred, 0.0, std::max(0.0, quick->width() - shown.width()));
    EXPECT_LE(std::abs(shown.left() - inside), 12.0)
        << "tip " << shown.left() << "-" << shown.right() << ", heading " << head.left() << "-" << head.right();
    EXPECT_LE(shown.height(), 13 * 20 + 16) << shown.height();
    close_review();
}

// The same file in the shown window: selecting the row fills the detail panel and a frame still
// follows, with the process grown by little more than the file (a whole 8 MiB title laid out
// took about 1 GB).
TEST_F(ReviewWindowRoadTest, SelectingAHugeTitledRowIsFollowedByAFrameWithoutTheMemoryOfTheWholeTitle) {
    ASSERT_NO_FATAL_FAILURE(open_huge_title_export());
    auto* window = dynamic_cast<ReviewWindow*>(real.data());
    ASSERT_NE(window, nullptr);
    QQuickWindow* quick = window->quick_window();
    ASSERT_TRUE(quick && quick->isVisible());
    bool swapped = false;
    QObject::connect(quick, &QQuickWindow::frameSwapped, quick, [&] { swapped = true; });
    quick->update();
    ASSERT_TRUE(spin_until([&] { return swapped; }, 60000));
    // From the empty window shown: the file read, its row drawn, the row selected and drawn.
    const long growth = platform::testing::peak_growth([&] {
        ASSERT_NO_FATAL_FAILURE(pick_file_of_one_row(h, real, path));
        swapped = false;
        quick->update();
        ASSERT_TRUE(spin_until([&] { return swapped; }, 60000));
        swapped = false;
        real->invoke_row_selected(real->rows().front().row);
        quick->update();
        ASSERT_TRUE(spin_until([&] { return swapped; }, 60000)) << "no frame after selecting the row";
        EXPECT_EQ(text(real->detail_alias()), "huge");
    });
    if (HasFatalFailure()) return;
    RecordProperty("peak_growth_mib", static_cast<int>(growth >> 20));
    EXPECT_LT(growth, 200l << 20) << (growth >> 20) << " MiB for a file of "
                                  << (std::filesystem::file_size(path) >> 20) << " MiB";
    close_review();
}

}  // namespace
}  // namespace murvale::app::testing
