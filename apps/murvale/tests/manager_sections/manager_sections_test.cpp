// The extra aliases editor, the argument list with the environment area, and the compact button,
// mounted on the manager window and driven through its adapter: list heights, ids and labels,
// typing that keeps its row, Tab through every row, nothing while busy, the environment's two-way
// text, and the accessible elements against a checked-in table.
#include "sections_fixture.h"

#include <QFile>
#include <QTextStream>

namespace murvale::app::sections_testing {
namespace {

QStringList strings(int n, const QString& stem = QStringLiteral("a")) {
    QStringList out;
    for (int i = 0; i < n; ++i) out << stem + QString::number(i);
    return out;
}

struct ListCase {
    const char* type;          // the mounted component
    const char* prefix;        // row ids
    const char* label;         // row labels, before the 1-based number
    const char* add_label;
    int min_height;
};
const ListCase kAliases{"ExtraAliasEditor", "manager.edit.extra-alias.", "附加别名 ", "添加别名", 0};
const ListCase kArgs{"ArgumentsEnvironmentEditor", "manager.edit.args.", "参数 ", "添加参数", 38};

class ListEditorTest : public SectionsTest, public ::testing::WithParamInterface<ListCase> {
protected:
    // A new list, as the controller installs it; rows the list does not show are made right
    // after the next frame, so this waits until the last row exists.
    void set_list(const QStringList& list) {
        if (is_aliases()) w->set_draft_extra_aliases(list);
        else w->set_draft_args(list);
        settle();
        ASSERT_TRUE(spin_until([&] {
            settle();
            return list.isEmpty() || input(static_cast<int>(list.size()) - 1) != nullptr;
        }));
    }
    QStringList list() const { return is_aliases() ? w->draft_extra_aliases() : w->draft_args(); }
    bool is_aliases() const { return std::string(GetParam().type) == kAliases.type; }
    QString id(const char* tail) const { return QString::fromUtf8(GetParam().prefix) + QString::fromUtf8(tail); }
    QString id(int row) const { return QString::fromUtf8(GetParam().prefix) + QString::number(row); }
    QString remove_id(int row) const { return QString::fromUtf8(GetParam().prefix) + QStringLiteral("remove.") + QString::number(row); }
    QQuickItem* list_view() const { return find_visible(id("list"), section()); }
    // The add button under this editor's list (the form's card header has one with the same id).
    QQuickItem* add_button() const { return find_visible(id("add"), section()); }
    QQuickItem* input(int row) const { return find_visible(id(row), section()); }
    QQuickItem* remove(int row) const { return find_visible(remove_id(row), section()); }
    std::string edit_line(int row, const char* text) const {
        return std::string(is_aliases() ? "alias:" : "arg:") + std::to_string(row) + "=" + text;
    }
};

TEST_P(ListEditorTest, ListHeightFollowsTheRowsWithinItsRange) {
    show();
    ASSERT_NE(mount(QString::fromUtf8(GetParam().type)), nullptr);
    for (int n : {0, 1, 2, 3, 4, 5, 16}) {
        SCOPED_TRACE(n);
        set_list(strings(n));
        QQuickItem* view = list_view();
        ASSERT_NE(view, nullptr);
        const int expected = std::max(GetParam().min_height, std::min(140, 38 * n));
        EXPECT_DOUBLE_EQ(view->height(), expected);
        QQuickItem* add = add_button();
        ASSERT_NE(add, nullptr);
        EXPECT_DOUBLE_EQ(add->height(), 28);
        EXPECT_DOUBLE_EQ(scene_rect(add).top(), scene_rect(view).bottom() + 4);
        EXPECT_DOUBLE_EQ(add->width(), view->width());
        // All rows exist, also those scrolled out of sight.
        for (int i = 0; i < n; ++i) ASSERT_NE(input(i), nullptr) << i;
        EXPECT_EQ(input(n), nullptr);
        // Only the extra aliases stop at 16.
        EXPECT_EQ(add->isEnabled(), !is_aliases() || n < 16);
        if (is_aliases()) {
            EXPECT_DOUBLE_EQ(section()->implicitHeight(), expected + 4 + 28);
        }
    }
    EXPECT_TRUE(log.empty());
}

TEST_P(ListEditorTest, AddAppendsAnEmptyRowAndRemovingTheFirstRenumbers) {
    show();
    ASSERT_NE(mount(QString::fromUtf8(GetParam().type)), nullptr);
    set_list({QStringLiteral("x"), QStringLiteral("y")});
    click(add_button());
    ASSERT_EQ(list(), (QStringList{QStringLiteral("x"), QStringLiteral("y"), QString()}));
    ASSERT_NE(input(2), nullptr);
    EXPECT_EQ(input(2)->property("text").toString(), QString());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(input(2))->text(QAccessible::Name),
              QString::fromUtf8(GetParam().label) + QStringLiteral("3"));
    // Adding does not move the key focus into the new row.
    EXPECT_FALSE(input(2)->hasActiveFocus());

    // Space on the focused first "移除": the rows renumber and the focus stays in the list.
    remove(0)->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Space);
    ASSERT_EQ(list(), (QStringList{QStringLiteral("y"), QString()}));
    for (int i = 0; i < 2; ++i) {
        ASSERT_NE(input(i), nullptr);
        EXPECT_EQ(QAccessible::queryAccessibleInterface(input(i))->text(QAccessible::Name),
                  QString::fromUtf8(GetParam().label) + QString::number(i + 1));
        ASSERT_NE(remove(i), nullptr);
        EXPECT_EQ(QAccessible::queryAccessibleInterface(remove(i))->text(QAccessible::Name), QStringLiteral("移除"));
    }
    EXPECT_EQ(input(0)->property("text").toString(), QStringLiteral("y"));
    EXPECT_EQ(input(2), nullptr);
    EXPECT_EQ(remove(2), nullptr);
    EXPECT_TRUE(spin_until([&] { settle(); return focused_name() == remove_id(0); })) << focused_name().toStdString();
    // The last row's remove hands the focus to the row before it, the only row's to the add button.
    remove(1)->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Return);
    EXPECT_TRUE(spin_until([&] { settle(); return focused_name() == remove_id(0); })) << focused_name().toStdString();
    key(Qt::Key_Space);
    EXPECT_TRUE(list().isEmpty());
    EXPECT_TRUE(spin_until([&] { settle(); return focused() == add_button(); })) << focused_name().toStdString();
    // Other keys do nothing to a button.
    log.clear();
    key(Qt::Key_A);
    EXPECT_TRUE(log.empty());
}

TEST_P(ListEditorTest, TypingSendsIndexAndFullTextAndKeepsTheRow) {
    show();
    ASSERT_NE(mount(QString::fromUtf8(GetParam().type)), nullptr);
    set_list({QStringLiteral("a"), QStringLiteral("b"), QString()});
    QQuickItem* row = input(2);
    ASSERT_NE(row, nullptr);
    row->forceActiveFocus(Qt::TabFocusReason);
    type(QStringLiteral("pq"));
    EXPECT_EQ(log, (std::vector<std::string>{edit_line(2, "p"), edit_line(2, "pq")}));
    EXPECT_EQ(input(2), row);
    EXPECT_TRUE(row->hasActiveFocus());
    EXPECT_EQ(row->property("cursorPosition").toInt(), 2);
    EXPECT_EQ(list().at(2), QStringLiteral("pq"));
    // Clearing sends the empty text; the row stays.
    log.clear();
    key(Qt::Key_Backspace);
    key(Qt::Key_Backspace);
    EXPECT_EQ(log, (std::vector<std::string>{edit_line(2, "p"), edit_line(2, "")}));
    EXPECT_EQ(input(2), row);
    // Enter in an input sends nothing more.
    log.clear();
    key(Qt::Key_Return);
    EXPECT_TRUE(log.empty());
}

// A full list installed while the window shows makes its rows out of sight only after the next
// frame (the form paints first); then every row exists, and a row once made stays.
TEST_P(ListEditorTest, RowsOutOfSightFollowRightAfterTheFirstFrame) {
    show();
    ASSERT_NE(mount(QString::fromUtf8(GetParam().type)), nullptr);
    if (is_aliases()) w->set_draft_extra_aliases(strings(16));
    else w->set_draft_args(strings(16));
    EXPECT_EQ(input(15), nullptr);
    ASSERT_TRUE(spin_until([&] {
        settle();
        return input(15) != nullptr;
    }));
    QQuickItem* first = input(0);
    ASSERT_NE(first, nullptr);
    for (int i = 0; i < 16; ++i) EXPECT_NE(input(i), nullptr) << i;
    list_view()->setProperty("contentY", 16 * 32 - 140);
    settle();
    EXPECT_EQ(input(0), first);
    EXPECT_TRUE(log.empty());
}

TEST_P(ListEditorTest, TabReachesEveryRowAndScrollsItIntoView) {
    show();
    ASSERT_NE(mount(QString::fromUtf8(GetParam().type)), nullptr);
    set_list(strings(16));
    input(0)->forceActiveFocus(Qt::TabFocusReason);
    QQuickItem* view = list_view();
    for (int i = 0; i < 16; ++i) {
        for (bool on_remove : {false, true}) {
            SCOPED_TRACE(std::to_string(i) + (on_remove ? " remove" : " input"));
            QQuickItem* expected = on_remove ? remove(i) : input(i);
            EXPECT_EQ(focused(), expected) << focused_name().toStdString();
            const QRectF shown = scene_rect(expected);
            EXPECT_GE(shown.top(), scene_rect(view).top() - 0.5);
            EXPECT_LE(shown.bottom(), scene_rect(view).bottom() + 0.5);
            key(Qt::Key_Tab);
        }
    }
    // The list's own add button follows the last row (the aliases' is off at 16, so it is skipped).
    if (!is_aliases()) EXPECT_EQ(focused(), add_button()) << focused_name().toStdString();
    else EXPECT_FALSE(add_button()->hasActiveFocus());
}

TEST_P(ListEditorTest, NothingChangesWhileBusyByAnyPath) {
    show();
    ASSERT_NE(mount(QString::fromUtf8(GetParam().type)), nullptr);
    set_list({QStringLiteral("a"), QStringLiteral("b")});
    // The focused button is the one being disabled: its key must not act afterwards.
    remove(1)->forceActiveFocus(Qt::TabFocusReason);
    w->set_busy(true);
    settle();
    log.clear();
    key(Qt::Key_Space);
    key(Qt::Key_Return);
    click(add_button());
    click(remove(0));
    press_action(add_button());
    press_action(remove(0));
    QMetaObject::invokeMethod(remove(1), "activate");
    QMetaObject::invokeMethod(add_button(), "activate");
    input(0)->forceActiveFocus(Qt::TabFocusReason);
    type(QStringLiteral("zz"));
    EXPECT_TRUE(log.empty()) << log.front();
    EXPECT_EQ(list(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(input(0)->property("text").toString(), QStringLiteral("a"));
    EXPECT_FALSE(input(0)->isEnabled());
    EXPECT_DOUBLE_EQ(add_button()->opacity(), 0.42);
    // Busy over, the same paths act again.
    w->set_busy(false);
    settle();
    press_action(remove(0));
    settle();
    EXPECT_EQ(list(), (QStringList{QStringLiteral("b")}));
}

INSTANTIATE_TEST_SUITE_P(Editors, ListEditorTest, ::testing::Values(kAliases, kArgs),
                         [](const auto& info) { return std::string(info.param.type); });

TEST_F(SectionsTest, AddAliasStopsAtSixteenAndARemoveEnablesItAgain) {
    show();
    ASSERT_NE(mount(QStringLiteral("ExtraAliasEditor")), nullptr);
    w->set_draft_extra_aliases(strings(15));
    settle();
    QQuickItem* add = find_visible("manager.edit.extra-alias.add", section());
    click(add);
    ASSERT_EQ(w->draft_extra_aliases().size(), 16);
    add = find_visible("manager.edit.extra-alias.add", section());
    EXPECT_FALSE(add->isEnabled());
    log.clear();
    click(add);
    press_action(add);
    EXPECT_TRUE(log.empty());
    click(find_visible("manager.edit.extra-alias.remove.3", section()));
    EXPECT_EQ(w->draft_extra_aliases().size(), 15);
    EXPECT_TRUE(find_visible("manager.edit.extra-alias.add", section())->isEnabled());
}

TEST_F(SectionsTest, EnvironmentAreaWritesThroughOnUserChangesOnly) {
    show();
    QQuickItem* editor = mount(QStringLiteral("ArgumentsEnvironmentEditor"));
    ASSERT_NE(editor, nullptr);
    QQuickItem* env = find_visible("manager.edit.env", editor);
    ASSERT_NE(env, nullptr);
    // 64 px, under the add button with the heading between.
    EXPECT_DOUBLE_EQ(env->parentItem()->parentItem()->height(), 64);
    w->set_draft_env(QStringLiteral("OLD=1\nB=2"));
    settle();
    EXPECT_EQ(env->property("text").toString(), QStringLiteral("OLD=1\nB=2"));
    EXPECT_TRUE(log.empty());
    w->set_draft_env(QString());
    settle();
    EXPECT_TRUE(log.empty());
    env->forceActiveFocus(Qt::TabFocusReason);
    type(QStringLiteral("A=1"));
    EXPECT_EQ(log, (std::vector<std::string>{"edited", "edited", "edited"}));
    EXPECT_EQ(w->draft_env(), QStringLiteral("A=1"));
    EXPECT_EQ(env->property("cursorPosition").toInt(), 3);
    // Enter is a line break of the text, written through like any other change.
    log.clear();
    key(Qt::Key_Return);
    EXPECT_EQ(log, (std::vector<std::string>{"edited"}));
    EXPECT_EQ(w->draft_env(), QStringLiteral("A=1\n"));
    // While busy the text cannot change.
    log.clear();
    w->set_busy(true);
    settle();
    env->forceActiveFocus(Qt::TabFocusReason);
    type(QStringLiteral("x"));
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(w->draft_env(), QStringLiteral("A=1\n"));
    EXPECT_FALSE(env->isEnabled());
}

TEST_F(SectionsTest, ArgumentsEditorStacksItsFiveElements) {
    show();
    QQuickItem* editor = mount(QStringLiteral("ArgumentsEnvironmentEditor"));
    w->set_draft_args({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    settle();
    QQuickItem* heading = find_text(QStringLiteral("参数 · 每项独立传入，无需加引号"), editor);
    QQuickItem* list = find_visible("manager.edit.args.list", editor);
    QQuickItem* add = find_visible("manager.edit.args.add", editor);
    QQuickItem* env_heading = find_text(QStringLiteral("环境变量 · 每行 NAME=值，留空继承系统"), editor);
    QQuickItem* env = find_visible("manager.edit.env", editor)->parentItem()->parentItem();
    ASSERT_TRUE(heading && list && add && env_heading && env);
    EXPECT_DOUBLE_EQ(list->height(), 114);
    const std::vector<QQuickItem*> order{heading, list, add, env_heading, env};
    for (std::size_t i = 1; i < order.size(); ++i) {
        EXPECT_DOUBLE_EQ(scene_rect(order[i]).top(), scene_rect(order[i - 1]).bottom() + 4) << i;
    }
    EXPECT_DOUBLE_EQ(editor->implicitHeight(), scene_rect(env).bottom() - scene_rect(heading).top());
    for (QQuickItem* item : order) EXPECT_DOUBLE_EQ(item->width(), editor->width());
}

TEST_F(SectionsTest, CompactButtonSizesKeysRingAndCursor) {
    show();
    QQuickItem* editor = mount(QStringLiteral("ExtraAliasEditor"));
    w->set_draft_extra_aliases({QStringLiteral("a")});
    settle();
    QQuickItem* remove = find_visible("manager.edit.extra-alias.remove.0", editor);
    QQuickItem* add = find_visible("manager.edit.extra-alias.add", editor);
    ASSERT_TRUE(remove && add);
    // Preferred width: the label plus 16; an icon adds 22.
    QQuickItem* remove_label = find_text(QStringLiteral("移除"), remove);
    QQuickItem* add_label = find_text(QStringLiteral("添加别名"), add);
    ASSERT_TRUE(remove_label && add_label);
    EXPECT_DOUBLE_EQ(remove->implicitWidth(), std::max(28.0, remove_label->implicitWidth() + 16));
    EXPECT_DOUBLE_EQ(add->implicitWidth(), add_label->implicitWidth() + 22 + 16);
    EXPECT_DOUBLE_EQ(remove->width(), remove->implicitWidth());
    EXPECT_DOUBLE_EQ(remove->height(), 28);
    // A click acts without taking the focus (no ring); Tab shows the ring.
    auto ring = [](QQuickItem* b) { return b->findChild<QQuickItem*>(QStringLiteral("focusRing"))->property("item").value<QQuickItem*>(); };
    click(add);
    EXPECT_EQ(w->draft_extra_aliases().size(), 2);
    EXPECT_EQ(ring(add), nullptr);
    find_visible("manager.edit.extra-alias.1", editor)->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Tab);
    QQuickItem* focused_remove = find_visible("manager.edit.extra-alias.remove.1", editor);
    ASSERT_EQ(focused(), focused_remove);
    QQuickItem* r = ring(focused_remove);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(scene_rect(r), scene_rect(focused_remove).adjusted(-3, -3, 3, 3));
    EXPECT_EQ(r->property("border").value<QObject*>()->property("color").value<QColor>(), QColor("#2f6bff"));
    // The cursor and the hover background follow the enabled state.
    QQuickItem* area = find_item(focused_remove, [](QQuickItem* i) { return i->inherits("QQuickMouseArea"); });
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->cursor().shape(), Qt::PointingHandCursor);
    w->set_busy(true);
    settle();
    EXPECT_EQ(area->cursor().shape(), Qt::ArrowCursor);
    QTest::mouseMove(w->quick_window(), scene_rect(add).center().toPoint());
    settle();
    EXPECT_FALSE(add->property("hovered").toBool());
    w->set_busy(false);
    settle();
    QTest::mouseMove(w->quick_window(), scene_rect(add).center().toPoint() + QPoint(1, 0));
    settle();
    EXPECT_TRUE(add->property("hovered").toBool());
}

// The accessible elements of both sections with two rows each, in tree order: role, id, label,
// enabled, against the table checked in beside this test.
TEST_F(SectionsTest, AccessibleElementsMatchTheTable) {
    show();
    w->set_draft_extra_aliases({QStringLiteral("dev"), QStringLiteral("dv")});
    w->set_draft_args({QStringLiteral("-a"), QStringLiteral("\"q\"")});
    w->set_draft_env(QStringLiteral("A=1"));
    QStringList dump;
    // The visible items in tree order, each as its accessible interface answers.
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        if (!item || !item->isVisible()) return;
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(item);
        const QAccessible::Role role = a ? a->role() : QAccessible::NoRole;
        const bool skip = role == QAccessible::Client || role == QAccessible::NoRole || role == QAccessible::ScrollBar;
        if (!skip) {
            dump << QStringLiteral("%1|%2|%3|%4")
                        .arg(QString::fromLatin1(QMetaEnum::fromType<QAccessible::Role>().valueToKey(role)), item->objectName(),
                             a->text(QAccessible::Name), item->isEnabled() ? QStringLiteral("true") : QStringLiteral("false"));
        }
        for (QQuickItem* child : item->childItems()) walk(child);
    };
    for (const char* type : {"ExtraAliasEditor", "ArgumentsEnvironmentEditor"}) {
        dump << QStringLiteral("# ") + QString::fromLatin1(type);
        walk(mount(QString::fromLatin1(type)));
    }
    w->set_busy(true);
    dump << QStringLiteral("# ExtraAliasEditor, busy");
    walk(mount(QStringLiteral("ExtraAliasEditor")));
    // MURVALE_WRITE_A11Y=<path> writes what the sections answer now, to review and check in.
    if (const QString out = qEnvironmentVariable("MURVALE_WRITE_A11Y"); !out.isEmpty()) {
        QFile written(out);
        ASSERT_TRUE(written.open(QIODevice::WriteOnly | QIODevice::Truncate));
        written.write(dump.join(QLatin1Char('\n')).toUtf8() + '\n');
    }
    QFile file(QStringLiteral(MURVALE_SECTIONS_DATA "/edit_sections_accessibility.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    QStringList expected = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    expected.removeIf([](const QString& l) { return l.startsWith(QLatin1String("//")); });
    EXPECT_EQ(dump.join(QLatin1Char('\n')).toStdString(), expected.join(QLatin1Char('\n')).toStdString());
}

TEST_F(SectionsTest, Screenshots) {
    for (bool dark : {false, true}) {
        const QString scheme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        w->set_theme_dark(dark);
        show();
        w->set_draft_args({QStringLiteral("--profile"), QStringLiteral("a b"), QStringLiteral("\"q\"")});
        w->set_draft_env(QStringLiteral("A=1\nLANG=zh_CN.UTF-8"));
        mount(QStringLiteral("ArgumentsEnvironmentEditor"));
        take_screenshot(QStringLiteral("manager-sections-args-env-") + scheme);
        w->set_draft_extra_aliases(strings(3, QStringLiteral("alias-")));
        mount(QStringLiteral("ExtraAliasEditor"));
        take_screenshot(QStringLiteral("manager-sections-aliases-3-") + scheme);
        w->set_draft_extra_aliases(strings(16, QStringLiteral("alias-")));
        settle();
        take_screenshot(QStringLiteral("manager-sections-aliases-16-") + scheme);
        delete mounted_;
    }
}

}  // namespace
}  // namespace murvale::app::sections_testing
