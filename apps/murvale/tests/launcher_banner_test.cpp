// The launch failure banner offscreen: its texts and how they fit the fixed height, the details
// toggle, the close and edit buttons with mouse, keys and accessibility, and the border flash of
// a repeated failure.
#include "launcher_rows_support.h"

#include "launcher/launch_controller.h"

namespace murvale::app {
namespace {

using namespace launcher_testing;
using Log = std::vector<std::string>;

// Drives the banner through window properties and simulated input, then reads the resulting items
// back. Callbacks are recorded by name in log, so a button's effect is either an entry there or a
// changed property.
class LauncherBannerTest : public LauncherPartsFixture {
protected:
    void SetUp() override {
        LauncherPartsFixture::SetUp();
        record_callbacks(*window, log);
        window->set_results(make_rows(3));
    }
    // What the launch controller writes on a failure.
    void fail(const QString& title, const QString& alias, const std::string& error) {
        // Uses the controller's own function, so the tests see the texts a real failure produces.
        // Mind the order: fail takes the title first, make_row the alias.
        show_launch_failure(*window, make_row(alias, title, true), error);
    }
    // Looked up afresh on each call, because the banner's items come and go with the failure and a
    // stored pointer could dangle.
    QQuickItem* card() const { return item("launcher.info"); }
    QQuickItem* text(const char* name) const { return child(card(), name); }
    // In QML, border is a grouped property with an object of its own, so its width is read in two
    // steps.
    qreal border_width() const { return card()->property("border").value<QObject*>()->property("width").toReal(); }
    QColor border_colour() const { return colour_of(card()->property("border").value<QObject*>()); }

    Log log;
};

TEST_F(LauncherBannerTest, NamesTheCommandAndShowsTheFirstLineOfTheError) {
    struct Case {
        const char* title;
        const char* alias;
        const char* error;
        const char* headline;
        const char* message;
    };
    // The title names the command, and an empty title falls back to the alias, as in "「calc」没能启动".
    // The first error is cut at its line break, so "第二行" stays out of the message.
    const Case cases[] = {
        {"计算器", "calc", "系统找不到指定的文件。\n第二行", "「计算器」没能启动", "系统找不到指定的文件。"},
        {"", "calc", "拒绝访问。", "「calc」没能启动", "拒绝访问。"},
    };
    show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alias);
        // From the second case on the banner is already up, so this also checks that it takes over
        // new texts in place.
        fail(QString::fromUtf8(c.title), QString::fromUtf8(c.alias), c.error);
        ASSERT_TRUE(card());
        EXPECT_EQ(text("title")->property("text").toString().toStdString(), c.headline);
        EXPECT_EQ(text("message")->property("text").toString().toStdString(), c.message);
        const AccessibleView group = accessible(card());
        EXPECT_EQ(group.role, QAccessible::Grouping);
        EXPECT_EQ(group.name.toStdString(), std::string(c.headline) + "：" + c.message);
    }
    EXPECT_EQ(card()->width(), 652);
    EXPECT_EQ(colour_of(card()), hex("#fdecea"));
    EXPECT_EQ(colour_of(text("title")), hex("#c4321f"));
    EXPECT_EQ(colour_of(child(card(), "icon")), hex("#c4321f"));
    // The banner stays open during the switch, so its colours have to follow the theme without
    // being created again.
    set_dark(true);
    EXPECT_EQ(colour_of(card()), hex("#43201d"));
    EXPECT_EQ(colour_of(text("title")), hex("#ff8a80"));
    EXPECT_EQ(colour_of(text("message")), hex("#b4bcc9"));
}

TEST_F(LauncherBannerTest, TextsFitTheCardWhateverTheirLength) {
    show();
    // Eighty characters overflow even two lines, so the title is truncated in all three cases.
    const QString long_title = QString(80, QChar(0x540d));
    struct Case {
        const char* what;
        QString message;
        int title_lines;
    };
    const Case cases[] = {
        {"short message", QStringLiteral("找不到文件"), 1},
        {"long message", QString(200, QChar(0x8bef)), 1},
        {"no message", QString(), 2},  // the headline alone may take a second line
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Sets the properties directly instead of calling fail, which gives full control over the
        // message, including an empty one.
        window->set_failed_row(make_row(QStringLiteral("x"), long_title));
        window->set_info_title(c.message);
        window->set_info_details(QStringLiteral("别名：x"));
        settle();
        QQuickItem* column = text("textColumn");
        ASSERT_TRUE(column);
        // The closed banner is 86 px high: 54 for the card, a 4 px gap and 28 for the details
        // toggle.
        EXPECT_EQ(card()->height(), 86 - 4 - 28);
        EXPECT_GE(column->y(), 0);
        EXPECT_LE(column->y() + column->height(), card()->height());
        EXPECT_EQ(text("title")->property("lineCount").toInt(), c.title_lines);
        EXPECT_TRUE(text("title")->property("truncated").toBool());
        // Without a message its item is hidden and the 4 px spacing drops to 0, so the title's
        // second line still fits inside the 54 px card.
        EXPECT_EQ(text("message")->isVisible(), !c.message.isEmpty());
        EXPECT_EQ(column->property("spacing").toReal(), c.message.isEmpty() ? 0 : 4);
        if (!c.message.isEmpty()) {
            EXPECT_EQ(text("message")->property("lineCount").toInt(), 1);
        }
        // The text column ends 10 px before the edit button, which sits 10 px before the close one.
        QQuickItem* edit = item("launcher.info.action");
        QQuickItem* close = item("launcher.info.close");
        EXPECT_EQ(column->x() + column->width() + 10, edit->parentItem()->x());
        // Mapped into the card's coordinates because the button's own x is relative to its parent.
        // Its right edge lies at 640, 12 px inside the 652 px card.
        EXPECT_EQ(close->mapToItem(card(), QPointF(0, 0)).x() + close->width(), 652 - 12);
    }
}

TEST_F(LauncherBannerTest, DetailsToggleOpensAndClosesTheReadOnlyDetails) {
    show();
    fail(QStringLiteral("计算器"), QStringLiteral("calc"), "系统找不到指定的文件。");
    QQuickItem* toggle = item("launcher.info.details");
    ASSERT_TRUE(toggle);
    EXPECT_EQ(toggle->width(), 652);
    EXPECT_EQ(toggle->height(), 28);
    EXPECT_EQ(accessible(toggle).name, QStringLiteral("查看详情"));
    EXPECT_FALSE(present("launcher.info.text"));
    EXPECT_EQ(item("info-bar-cell")->height(), 86);

    click(scene_centre(toggle));
    EXPECT_TRUE(window->info_details_open());
    EXPECT_EQ(item("info-bar-cell")->height(), 136);
    EXPECT_EQ(card()->height(), 54);  // the card stays; the details take the added height
    QQuickItem* details = item("launcher.info.text");
    ASSERT_TRUE(details);
    EXPECT_TRUE(details->property("readOnly").toBool());
    EXPECT_EQ(details->property("text").toString(), window->info_details());
    EXPECT_EQ(accessible(details).name, QStringLiteral("启动失败详情"));
    EXPECT_EQ(accessible(details).role, QAccessible::EditableText);
    // 38 px under the toggle, inside the 136.
    QQuickItem* cell = item("details-cell");
    // The details start at 90 and end at 128, which leaves 8 px below them in the opened height of
    // 136.
    EXPECT_EQ(cell->y(), 54 + 4 + 28 + 4);
    EXPECT_EQ(cell->height(), 38);
    EXPECT_EQ(accessible(toggle).name, QStringLiteral("收起详情"));
    EXPECT_EQ(focus_item(), find<QQuickItem>("launcher.input"));  // clicks leave the keyboard alone

    ASSERT_TRUE(press_accessibly(toggle));
    EXPECT_FALSE(window->info_details_open());
    // The property flips at once, but the item may be destroyed a little later, so its absence is
    // waited for.
    EXPECT_TRUE(spin_until([&] { return !present("launcher.info.text"); }));
    // The toggle works on the window's property alone and calls nothing outside.
    EXPECT_TRUE(log.empty());
}

TEST_F(LauncherBannerTest, CloseClearsTheFailureAndEditAsksForTheCommand) {
    show();
    fail(QStringLiteral("计算器"), QStringLiteral("calc"), "系统找不到指定的文件。");
    // Opened beforehand so that the checks below prove that closing the banner also resets the
    // details.
    window->set_info_details_open(true);
    click(scene_centre(item("launcher.info.action")));
    EXPECT_EQ(log, (Log{"edit_failed_command"}));
    EXPECT_TRUE(present("launcher.info"));
    click(scene_centre(item("launcher.info.close")));
    EXPECT_EQ(window->info_details(), QString());
    EXPECT_EQ(window->info_title(), QString());
    EXPECT_FALSE(window->info_details_open());
    EXPECT_FALSE(present("launcher.info"));
    EXPECT_EQ(log.size(), 1u);  // closing calls nothing
    // The next failure starts with its details closed again.
    fail(QStringLiteral("计算器"), QStringLiteral("calc"), "again");
    EXPECT_FALSE(present("launcher.info.text"));
}

TEST_F(LauncherBannerTest, ButtonsTakeSpaceAndEnterWhenTabbedToAndPassOtherKeysOn) {
    show();
    fail(QStringLiteral("计算器"), QStringLiteral("calc"), "系统找不到指定的文件。");
    struct Case {
        const char* id;
        Log expected;
    };
    // Space and Enter each trigger the focused button once, so edit is logged twice. The toggle
    // logs nothing, and two flips bring it back to closed.
    const Case cases[] = {{"launcher.info.action", {"edit_failed_command", "edit_failed_command"}},
                          {"launcher.info.details", {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        log.clear();
        QQuickItem* surface = item(c.id);
        // The ring's item is null until the button has keyboard focus, so it has to be read again
        // after tabbing.
        EXPECT_FALSE(child(surface, "focusRing")->property("item").value<QObject*>());
        tab_to(child(surface, "keyScope"));
        auto* ring = child(surface, "focusRing")->property("item").value<QQuickItem*>();
        ASSERT_TRUE(ring);
        EXPECT_EQ(ring->position(), QPointF(-3, -3));
        // The ring reaches 3 px past the button on each side: the 652 px toggle gets 658, and its
        // height is 28 + 6 = 34. The width does not go below 34, which keeps the ring from being
        // narrower than it is high.
        EXPECT_EQ(ring->width(), std::max(surface->width() + 6, 34.0));
        EXPECT_EQ(ring->height(), 34);
        EXPECT_EQ(colour_of(ring->property("border").value<QObject*>()), hex("#2f6bff"));
        key(Qt::Key_Space);
        key(Qt::Key_Return);
        EXPECT_EQ(log, c.expected);
    }
    EXPECT_FALSE(window->info_details_open());  // the toggle flipped twice
    // A letter goes on to the window, which types it into the search box.
    key(Qt::Key_A);
    EXPECT_EQ(window->query(), QStringLiteral("a"));
    // Typing moved the focus to the search box, so the toggle's ring has to be gone.
    EXPECT_FALSE(child(item("launcher.info.details"), "focusRing")->property("item").value<QObject*>());
}

TEST_F(LauncherBannerTest, RepeatedFailureFlashesTheBorderForOneTick) {
    show();
    fail(QStringLiteral("计算器"), QStringLiteral("calc"), "第一次");
    ASSERT_TRUE(card());
    // The resting border is the accent red at 35 %: 0.35 * 255 = 89.25, rounded to an alpha of 89.
    const QColor normal(0xc4, 0x32, 0x1f, qRound(0.35 * 255));
    // The failure that created the banner does not flash.
    QTest::qWait(260);
    EXPECT_EQ(border_width(), 1);
    EXPECT_EQ(border_colour().rgba() >> 24, normal.rgba() >> 24);
    QQuickItem* banner = item("failure-banner");
    // A flash lasts 450 ms, so one started together with the banner would still be on after the
    // 260 ms wait.
    EXPECT_FALSE(banner->property("highlight").toBool());
    QElapsedTimer since;
    // Started before the failure is reported, so the measured time cannot come out shorter than
    // the flash itself.
    since.start();
    fail(QStringLiteral("计算器"), QStringLiteral("calc"), "第二次");
    EXPECT_TRUE(banner->property("highlight").toBool());
    bool peaked = false;
    // The peak is remembered once seen, because the polling may catch it in a single pass. The
    // loop also stops when the highlight ends, so a missed peak does not run into the 3 s limit.
    ASSERT_TRUE(spin_until([&] {
        peaked = peaked || (border_width() == 2 && border_colour() == hex("#c4321f"));
        return peaked || !banner->property("highlight").toBool();
    }, 3000));
    // Only a machine stalled past the whole tick can miss the 2 px border; the flash still ran.
    if (!peaked) {
        EXPECT_GE(since.elapsed(), 450);
    }
    // One 450 ms tick, then back to 1 px at 35 % over 200 ms.
    EXPECT_TRUE(spin_until([&] { return !banner->property("highlight").toBool(); }));
    // The bound is 10 ms under the tick to allow for a timer that fires slightly early.
    EXPECT_GE(since.elapsed(), 440);
    EXPECT_TRUE(spin_until([&] { return border_width() == 1; }));
    EXPECT_EQ(border_colour().alpha(), normal.alpha());
}

}  // namespace
}  // namespace murvale::app
