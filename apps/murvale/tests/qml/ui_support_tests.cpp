// The C++ side of the shared UI components: theme setters and hooks, the redraw hook, the embedded
// icons, and what QML tests cannot drive (input-method composition, accessibility actions).
#include "murvale/platform/session_bus.h"
#include <gtest/gtest.h>

#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtGui/QAccessible>
#include <QtGui/QExposeEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QInputMethodEvent>
#include <QtQml/QQmlComponent>
#include <QtQml/QQmlEngine>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <memory>

#include "shell/theme.h"
#include "ui/line_icon.h"
#include "ui/repaint_hook.h"
#include "ui/ui_defaults.h"
#include "ui/window_theme.h"

// A QML plugin linked in statically has to be named once in the program, or the linker may drop
// it. Both QML texts below rely on it for `import Murvale`.
Q_IMPORT_QML_PLUGIN(MurvalePlugin)

namespace murvale::app {
namespace {

// The `backgroundToken` property copies a colour of the Theme singleton onto the window, so C++
// can read it with property() and compare it with the window's own `color`. The window starts
// hidden; the repaint test depends on that.
constexpr const char* kWindowQml = R"(
import QtQuick
import Murvale
MurvaleWindow {
    width: 320; height: 160
    readonly property color backgroundToken: Theme.windowBackground
}
)";

// QML ids cannot be reached from C++, so each part is exposed through an alias and read as a
// property of the window. The accessibleId and idPrefix texts matter too: the tests look up nested
// items by object names such as "review.row.0.edit" and "settings.theme.2".
constexpr const char* kPartsQml = R"(
import QtQuick
import Murvale
MurvaleWindow {
    width: 480; height: 200
    visible: true
    property alias field: field
    property alias editButton: editButton
    property alias more: more
    property alias segments: segments
    property alias chip: chip
    property alias choice: choice
    LauncherSearchInput {
        id: field
        width: 300; height: 52
        placeholder: "输入别名、名称或拼音…"
        accessibleLabel: "搜索命令"
    }
    RowEditButton { id: editButton; y: 60; height: 56; accessibleId: "review.row.0.edit" }
    MoreActionsButton { id: more; x: 100; y: 60; accessibleId: "launcher.row.0.more" }
    SegmentedControl { id: segments; y: 120; model: ["跟随系统", "浅色", "深色"]; idPrefix: "settings.theme" }
    ResolutionChoice {
        id: choice; x: 300; y: 60; height: 56
        model: ["新增", "跳过", "覆盖现有", "保留两者"]; currentIndex: 2
        accessibleId: "review.row.4.resolution"; rowLabel: "记事本"
    }
    FilterChip { id: chip; x: 200; y: 60; label: "冲突"; count: 3; tone: ToneKind.Warning; accessibleLabel: "冲突 3 项" }
}
)";

// Repeated and nested parts are found through the visual tree, as assistive technology walks it.
QQuickItem* find_item(QQuickItem* root, const QString& name) {
    // A null root gives null, so the result of a failed property lookup can be passed straight in
    // and the caller's own assertion reports it.
    if (!root) return nullptr;
    // The root is tested before its children and the first hit wins, so with a repeated name the
    // outer item is returned.
    if (root->objectName() == name) return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* hit = find_item(child, name)) return hit;
    return nullptr;
}

// GoogleTest builds a new fixture for each test, so each test gets its own engine and with it a
// Theme that begins light. Windows made within one test share that engine's Theme.
class UiSupport : public ::testing::Test {
protected:
    void SetUp() override { engine_.addImportPath(QStringLiteral("qrc:/qt/qml")); }

    // Returns null when the QML does not compile or its root is not a window, so callers assert on
    // the result before using it.
    std::unique_ptr<QQuickWindow> make_window(const char* qml) {
        QQmlComponent component(&engine_);
        // The text comes from memory; the URL only gives it a base for relative names and a place
        // to show in error messages.
        component.setData(qml, QUrl::fromLocalFile(QStringLiteral("/murvale-ui-test/Window.qml")));
        std::unique_ptr<QObject> object(component.create());
        // ADD_FAILURE records the QML errors but does not return. The cast below then turns the
        // null object into a null window.
        if (!object) ADD_FAILURE() << component.errorString().toStdString();
        auto* window = qobject_cast<QQuickWindow*>(object.get());
        // Ownership passes to the returned pointer only after the cast succeeds. A root of another
        // type stays with `object` and is deleted on return.
        if (window) object.release();
        return std::unique_ptr<QQuickWindow>(window);
    }

    // Must outlive the windows created from it. Windows local to a test body die before the
    // fixture does, and a derived fixture's members are destroyed before this one.
    QQmlEngine engine_;
};

TEST_F(UiSupport, SettersWriteTheSharedScheme) {
    auto first = make_window(kWindowQml);
    auto second = make_window(kWindowQml);
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(window_theme_dark(first.get()));
    EXPECT_EQ(first->property("backgroundToken").value<QColor>(), QColor(0xf6, 0xf7, 0xf9));

    EXPECT_TRUE(set_review_window_theme(first.get(), true));
    EXPECT_TRUE(window_theme_dark(first.get()));
    // One engine, one Theme: the other open window switches with it.
    EXPECT_EQ(first->property("backgroundToken").value<QColor>(), QColor(0x15, 0x17, 0x1c));
    EXPECT_EQ(second->property("backgroundToken").value<QColor>(), QColor(0x15, 0x17, 0x1c));

    // The change is made through the second window and read from the first, the reverse of the
    // step above, so sharing is shown in both directions.
    set_launcher_window_theme(*second, false);
    EXPECT_FALSE(window_theme_dark(first.get()));
    EXPECT_EQ(first->property("color").value<QColor>(), QColor(0xf6, 0xf7, 0xf9));
}

// The program's windows share one Theme. That loses nothing: theme following only ever gives
// every open window the same flag, through each window's own hook, so no two windows are meant
// to differ; a closed window's hook goes without touching the others, and a window opened later
// starts in the current scheme instead of light.
TEST_F(UiSupport, ThemeFollowingGivesEveryWindowOneSchemeSoTheSharedThemeLosesNothing) {
    // Changing `dark` here notifies nobody; the tests below call refresh_system_theme() to have
    // the new value taken up.
    struct System : SystemThemeSource {
        bool dark = false;
        bool prefers_dark() override { return dark; }
    };
    // The theme state is reached through free functions, so it is not tied to the fixture. It is
    // reset on entry and again at the end to keep mode and hooks from carrying over between tests.
    reset_theme_state();
    auto system = std::make_shared<System>();
    set_system_theme_source(system);
    std::vector<std::unique_ptr<QQuickWindow>> windows;
    for (int i = 0; i < 3; ++i) {
        windows.push_back(make_window(kWindowQml));
        ASSERT_TRUE(windows.back());
        register_theme_hook(make_window_theme_hook(windows.back().get()));
    }
    const QColor light(0xf6, 0xf7, 0xf9), dark(0x15, 0x17, 0x1c);
    // Checks the Theme's flag and the colour the window really has, since a broken binding could
    // leave the two apart. Closed windows leave a null slot in the vector and are skipped.
    const auto expect_all = [&](bool want, const char* step) {
        for (const auto& w : windows) {
            if (!w) continue;
            EXPECT_EQ(window_theme_dark(w.get()), want) << step;
            EXPECT_EQ(w->property("color").value<QColor>(), want ? dark : light) << step;
        }
    };
    expect_all(false, "system light");
    // The system source still answers light here, so dark windows show that an explicit mode
    // overrides it.
    set_theme_mode(ThemeMode::dark);
    expect_all(true, "dark");
    set_theme_mode(ThemeMode::light);
    expect_all(false, "light");
    set_theme_mode(ThemeMode::system);
    system->dark = true;
    refresh_system_theme();
    expect_all(true, "system turned dark");
    windows[1].reset();  // its hook goes; the others still follow
    system->dark = false;
    refresh_system_theme();
    expect_all(false, "system turned light");
    set_theme_mode(ThemeMode::dark);
    // Created while the mode is dark and queried before its hook is registered, so its scheme can
    // only come from the Theme the engine already holds.
    windows.push_back(make_window(kWindowQml));
    ASSERT_TRUE(windows.back());
    EXPECT_TRUE(window_theme_dark(windows.back().get())) << "a new window starts in the current scheme";
    register_theme_hook(make_window_theme_hook(windows.back().get()));
    expect_all(true, "a window opened later");
    reset_theme_state();
    set_window_theme(windows.back().get(), false);  // the engine's Theme back to light for what follows
}

TEST_F(UiSupport, EveryNamedSetterReachesTheTheme) {
    auto window = make_window(kWindowQml);
    ASSERT_TRUE(window);
    using Setter = bool (*)(QObject*, bool);
    // These setters share one signature, which lets them sit in an array. The launcher's setter
    // takes a reference and is exercised in the test of the shared scheme.
    const Setter setters[] = {set_review_window_theme,   set_account_window_theme,  set_manager_window_theme,
                              set_recovery_window_theme, set_settings_window_theme, set_integration_window_theme,
                              set_picker_window_theme,   set_about_window_theme};
    bool dark = false;
    for (Setter setter : setters) {
        // Flipping before each call means a setter that did nothing would leave the previous value
        // and fail: the first must turn the theme dark, the second light, and so on.
        dark = !dark;
        EXPECT_TRUE(setter(window.get(), dark));
        EXPECT_EQ(window_theme_dark(window.get()), dark);
    }
}

TEST_F(UiSupport, SettersRefuseWhatIsNotAWindowOfTheProgram) {
    EXPECT_FALSE(set_window_theme(nullptr, true));
    QObject plain;
    EXPECT_FALSE(set_manager_window_theme(&plain, true));
    // False covers both "light" and "has no theme", so the setters' return value is what tells a
    // refused object from a light window.
    EXPECT_FALSE(window_theme_dark(&plain));
}

TEST_F(UiSupport, HookOfAClosedWindowAnswersFalseAndTouchesNothing) {
    auto window = make_window(kWindowQml);
    auto other = make_window(kWindowQml);
    ASSERT_TRUE(window && other);
    ThemeHook hook = make_window_theme_hook(window.get());
    // The shared Theme is made dark first. If the hook still reached it after the window is gone,
    // hook(false) would turn the other window light and the last check would see it.
    EXPECT_TRUE(hook(true));
    EXPECT_TRUE(window_theme_dark(other.get()));
    window.reset();
    EXPECT_FALSE(hook(false));
    EXPECT_TRUE(window_theme_dark(other.get()));
}

TEST_F(UiSupport, RepaintHookCountsExposesWithSomethingToDraw) {
    auto window = make_window(kWindowQml);
    ASSERT_TRUE(window);
    install_repaint_hook(window.get());
    install_repaint_hook(window.get());
    EXPECT_EQ(window->property("repaintTick").toInt(), 0);

    // Not shown yet: nothing to draw, nothing counted.
    QExposeEvent hidden{QRegion()};
    // sendEvent delivers before it returns, so the counter can be read at once without running the
    // event loop.
    QCoreApplication::sendEvent(window.get(), &hidden);
    EXPECT_EQ(window->property("repaintTick").toInt(), 0);

    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // The platform may send more than one expose while showing a window, so the count is taken as
    // a baseline instead of being expected to equal 1.
    const int after_show = window->property("repaintTick").toInt();
    EXPECT_GE(after_show, 1);
    QExposeEvent again{QRegion(0, 0, 10, 10)};
    QCoreApplication::sendEvent(window.get(), &again);
    // Installed twice, counted once.
    EXPECT_EQ(window->property("repaintTick").toInt(), after_show + 1);
}

TEST(EmbeddedIcons, AreTheLucideLineIcons) {
    int count = 0;
    // Lists the icons compiled into the program's resources, not files on disk, and does not
    // descend into subfolders.
    QDirIterator it(QStringLiteral(":/qt/qml/Murvale/ui/icons"), {QStringLiteral("*.svg")});
    while (it.hasNext()) {
        QFile file(it.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        SCOPED_TRACE(it.fileName().toStdString());
        EXPECT_TRUE(text.startsWith("<!-- @license lucide-static v1.48.0 - ISC -->"));
        // Sizes are in bytes and both ends are allowed, so an icon shorter than 315 or longer than
        // 665 fails even if its attributes are right.
        EXPECT_GE(text.size(), 315);
        EXPECT_LE(text.size(), 665);
        // The attributes are matched as literal text: other quotes or spacing would fail here
        // although the icon would draw the same.
        for (const char* attribute : {R"(viewBox="0 0 24 24")", R"(fill="none")", R"(stroke="currentColor")",
                                      R"(stroke-width="2")", R"(stroke-linecap="round")", R"(stroke-linejoin="round")"})
            EXPECT_TRUE(text.contains(attribute)) << attribute;
        ++count;
    }
    // An empty folder would pass the loop without checking anything; the exact count prevents
    // that. Adding or removing an icon means changing this number.
    EXPECT_EQ(count, 36);
}

TEST(EmbeddedIcons, TintKeepsOnlyTheStroke) {
    const QColor tint(0xc4, 0x32, 0x1f);
    const QImage image = LineIcon::render_tinted(QUrl(QStringLiteral("qrc:/qt/qml/Murvale/ui/icons/x.svg")), tint,
                                                 QSize(32, 32));
    ASSERT_FALSE(image.isNull());
    int stroke = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor px = image.pixelColor(x, y);
            if (px.alpha() == 0) continue;
            ++stroke;
            // Premultiplied edges fade in alpha only; the hue stays the tint.
            if (px.alpha() == 255) {
                EXPECT_EQ(px.rgb(), tint.rgb());
            }
        }
    }
    // Without a minimum of drawn pixels, a fully transparent image would pass the colour check
    // above.
    EXPECT_GT(stroke, 50);
    // In a 32-pixel image this point is near x 12, y 2 of the 24-unit view box, between the upper
    // arms of the x. A filled background would show here.
    EXPECT_EQ(image.pixelColor(16, 2).alpha(), 0);
    // An unknown resource and an invalid size (a default QSize is -1 by -1) both give a null
    // image.
    EXPECT_TRUE(LineIcon::render_tinted(QUrl(QStringLiteral("qrc:/nothing.svg")), tint, QSize(16, 16)).isNull());
    EXPECT_TRUE(LineIcon::render_tinted(QUrl(QStringLiteral("qrc:/qt/qml/Murvale/ui/icons/x.svg")), tint, QSize())
                    .isNull());
}

class SearchInputParts : public UiSupport {
protected:
    void SetUp() override {
        UiSupport::SetUp();
        window_ = make_window(kPartsQml);
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the
        // pointers gathered here without checking them again.
        ASSERT_TRUE(window_);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        field_ = window_->property("field").value<QQuickItem*>();
        ASSERT_TRUE(field_);
        input_ = find_item(field_, QStringLiteral("input"));
        placeholder_ = find_item(field_, QStringLiteral("placeholder"));
        ASSERT_TRUE(input_ && placeholder_);
        // The function is called by name because it is declared in QML. The result is not looked
        // at; the focus check that follows covers a failed call too.
        QMetaObject::invokeMethod(field_, "focusInput");
        ASSERT_TRUE(input_->hasActiveFocus());
    }

    QString placeholder_text() const { return placeholder_->property("text").toString(); }

    // Owns the items the raw pointers below refer to, so those are valid only while the window
    // lives.
    std::unique_ptr<QQuickWindow> window_;
    QQuickItem* field_ = nullptr;
    QQuickItem* input_ = nullptr;
    QQuickItem* placeholder_ = nullptr;
};

TEST_F(SearchInputParts, CompositionHidesThePlaceholderBeforeAnyCommit) {
    // The signal is declared in QML and has no C++ member to point at, hence the string form of
    // SIGNAL.
    QSignalSpy edited(field_, SIGNAL(edited(QString)));
    EXPECT_EQ(placeholder_text(), QStringLiteral("输入别名、名称或拼音…"));

    // The first argument is preedit text: it is shown in the field but not committed, so the query
    // stays empty and no edit is reported.
    QInputMethodEvent composing(QStringLiteral("ji"), {});
    QCoreApplication::sendEvent(input_, &composing);
    EXPECT_EQ(placeholder_text(), QString());
    EXPECT_EQ(field_->property("query").toString(), QString());
    EXPECT_EQ(edited.count(), 0);

    // An event with a commit string and no preedit ends the composition and inserts the text,
    // which must count as exactly one edit.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("记"));
    QCoreApplication::sendEvent(input_, &commit);
    EXPECT_EQ(field_->property("query").toString(), QStringLiteral("记"));
    ASSERT_EQ(edited.count(), 1);
    EXPECT_EQ(edited.at(0).at(0).toString(), QStringLiteral("记"));

    // A composition given up leaves the field empty and the placeholder back.
    field_->setProperty("query", QString());
    QInputMethodEvent again(QStringLiteral("ben"), {});
    QCoreApplication::sendEvent(input_, &again);
    EXPECT_EQ(placeholder_text(), QString());
    // With neither preedit nor commit string, this event just clears the composition.
    QInputMethodEvent cancel;
    QCoreApplication::sendEvent(input_, &cancel);
    EXPECT_EQ(placeholder_text(), QStringLiteral("输入别名、名称或拼音…"));
}

TEST_F(SearchInputParts, AssistiveTechnologySetsTheValueAsAnEdit) {
    QSignalSpy edited(field_, SIGNAL(edited(QString)));
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(input_);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->role(), QAccessible::EditableText);
    EXPECT_EQ(node->text(QAccessible::Name), QStringLiteral("搜索命令"));
    // Takes the path a screen reader uses. The value must land in the query and be reported once,
    // as typed text would be.
    node->setText(QAccessible::Value, QStringLiteral("calc"));
    EXPECT_EQ(field_->property("query").toString(), QStringLiteral("calc"));
    ASSERT_EQ(edited.count(), 1);
    EXPECT_EQ(edited.at(0).at(0).toString(), QStringLiteral("calc"));
    EXPECT_EQ(node->text(QAccessible::Value), QStringLiteral("calc"));
}

TEST_F(SearchInputParts, DefaultActionsActivateTheButtons) {
    // The cell carries the clicked() signal, while the accessible button is an item inside it. For
    // the other button one item does both.
    auto* edit_cell = window_->property("editButton").value<QQuickItem*>();
    auto* edit = find_item(edit_cell, QStringLiteral("review.row.0.edit"));
    auto* more = window_->property("more").value<QQuickItem*>();
    auto* segments = window_->property("segments").value<QQuickItem*>();
    // Segment names are the prefix plus a zero-based index, so 2 is the third entry, 深色.
    auto* dark_segment = find_item(segments, QStringLiteral("settings.theme.2"));
    ASSERT_TRUE(edit && more && dark_segment);

    QSignalSpy edit_clicked(edit_cell, SIGNAL(clicked()));
    QSignalSpy more_clicked(more, SIGNAL(clicked()));
    QSignalSpy selected(segments, SIGNAL(selected(int)));
    struct Case {
        QQuickItem* item;
        QString name;
        QString description;
    };
    for (const Case& c : {Case{edit, QStringLiteral("编辑"), QString()},
                          Case{more, QStringLiteral("更多操作"), QStringLiteral("Ctrl+K、右键或菜单键也可以打开")},
                          Case{dark_segment, QStringLiteral("深色"), QString()}}) {
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(c.item);
        ASSERT_TRUE(node);
        EXPECT_EQ(node->text(QAccessible::Name), c.name);
        // An empty description in the table means "not checked", not "must be empty".
        if (!c.description.isEmpty()) {
            EXPECT_EQ(node->text(QAccessible::Description), c.description);
        }
        ASSERT_TRUE(node->actionInterface());
        node->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    }
    EXPECT_EQ(edit_clicked.count(), 1);
    EXPECT_EQ(more_clicked.count(), 1);
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.at(0).at(0).toInt(), 2);
    // Pressing a segment moves the control's own selection as well as emitting selected(2); the
    // filter chip, tested below, leaves its state to its owner.
    EXPECT_EQ(segments->property("currentIndex").toInt(), 2);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(edit)->role(), QAccessible::Button);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(more)->role(), QAccessible::Button);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(dark_segment)->role(), QAccessible::PageTab);
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(dark_segment)->state().checked);
    auto* light_segment = find_item(segments, QStringLiteral("settings.theme.1"));
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(light_segment)->state().checked);
}

TEST_F(SearchInputParts, ResolutionChoiceIsOneComboBoxNode) {
    auto* box = find_item(window_->property("choice").value<QQuickItem*>(), QStringLiteral("review.row.4.resolution"));
    ASSERT_TRUE(box);
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(box);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->role(), QAccessible::ComboBox);
    // The name joins a fixed label with the rowLabel given in the QML, so each row's box can be
    // told apart by ear.
    EXPECT_EQ(node->text(QAccessible::Name), QStringLiteral("冲突处理 记事本"));
    EXPECT_FALSE(node->state().disabled);
}

TEST_F(SearchInputParts, FilterChipIsACheckableNodeThatNeverTogglesItself) {
    auto* chip = window_->property("chip").value<QQuickItem*>();
    ASSERT_TRUE(chip);
    QSignalSpy clicked(chip, SIGNAL(clicked()));
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(chip);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->text(QAccessible::Name), QStringLiteral("冲突 3 项"));
    EXPECT_TRUE(node->state().checkable);
    EXPECT_FALSE(node->state().checked);
    node->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(clicked.count(), 1);
    // A press only reports the click. The chip stays unchecked until its owner sets the property,
    // and the accessible state follows that property.
    EXPECT_FALSE(chip->property("checked").toBool());
    chip->setProperty("checked", true);
    EXPECT_TRUE(node->state().checked);
}

}  // namespace
}  // namespace murvale::app

int main(int argc, char** argv) {
    // Nothing here may start a session bus of its own (see session_bus.h).
    murvale::platform::refuse_session_bus_autolaunch();
    ::testing::InitGoogleTest(&argc, argv);
    // Must come before the QGuiApplication, which picks its platform plugin while being
    // constructed. A value already in the environment is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    murvale::app::install_ui_defaults();
    // As with a screen reader running: controls publish their states only while accessibility is on.
    QAccessible::setActive(true);
    return RUN_ALL_TESTS();
}
