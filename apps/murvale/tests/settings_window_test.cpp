// The settings window offscreen, through its adapter: each of the ten option controls reports one
// save when the user changes it and none when the controller writes it; the hotkey row's states and
// its editor card; what `saving` makes inert and what stays usable; the notice rule with its flash,
// the toast countdown; the sidebar's scroll offsets; the sizes of the frame and the controls; the
// update rows and panel with the clipboard's exact text; the shell's two views.
#include "launcher_window_support.h"
#include "settings/settings_window.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QClipboard>
#include <QGuiApplication>
#include <QQuickItem>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace murvale::app {
namespace {

using testing::spin_until;

class SettingsWindowTest : public testing::OffscreenWindowTest<SettingsWindow> {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(make_view(new_settings_window));
        window->on_save_setting([this](int code) { saves.push_back(code); });
        auto plain = [this](const char* name) { return [this, name] { log.push_back(name); }; };
        window->on_check_hotkey(plain("check-hotkey"));
        window->on_open_about(plain("open-about"));
        window->on_check_update(plain("check-update"));
        window->on_copy_update_command(plain("copy-update-command"));
        window->on_open_account(plain("open-account"));
        window->on_open_download_page(plain("open-download-page"));
        window->on_open_integration(plain("open-integration"));
        window->on_close_requested(plain("close"));
    }
    void show() {
        ASSERT_TRUE(window->show_window().ok());
        ASSERT_NO_FATAL_FAILURE(testing::activate_shown(window->quick_window()));
    }
    // One turn of the event loop, for the window's change watchers.
    static void turn() {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    // Items of the window's item tree (what Repeaters and Loaders made included), in tree order.
    std::vector<QQuickItem*> all(const char* object_name) const {
        return testing::find_all_named(window->quick_window()->contentItem(), QString::fromLatin1(object_name));
    }
    QQuickItem* find(const char* object_name) const {
        return testing::find_named(window->quick_window()->contentItem(), QString::fromLatin1(object_name));
    }
    int count(const char* object_name) const {
        int n = 0;
        for (QQuickItem* o : all(object_name))
            if (o->isVisible()) ++n;
        return n;
    }
    // The button element carrying `id` and its SettingsButton (its parent).
    QQuickItem* button(const char* id) const {
        QQuickItem* body = find(id);
        return body ? body->parentItem() : nullptr;
    }
    QQuickItem* focus_area(const char* id) const { return find(id)->findChild<QQuickItem*>(QStringLiteral("focusArea")); }
    void press_accessibly(const char* id) const {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(find(id));
        ASSERT_TRUE(a && a->actionInterface()) << id;
        a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    }
    void click(QQuickItem* item) const { testing::click_item(window->quick_window(), item); }
    // Brings `item` into the visible page, as the user would by scrolling.
    // The page's height can still be settling from a change just made (a panel that appeared), so
    // the position is set again until the item's middle is inside the window.
    void scroll_to(QQuickItem* item) {
        QQuickItem* page = find("settings.scroll");
        QQuickItem* content = page->property("contentItem").value<QQuickItem*>();
        const bool shown = spin_until([&] {
            window->set_scroll_position(item->mapToItem(content, QPointF(0, 0)).y() - 40);
            turn();
            const double middle = item->mapToScene(QPointF(0, item->height() / 2)).y();
            return middle > 0 && middle < window->quick_window()->height();
        });
        ASSERT_TRUE(shown) << item->objectName().toStdString() << " never came into view";
    }
    void key(Qt::Key k, Qt::KeyboardModifiers m = {}) { QTest::keyClick(window->quick_window(), k, m); }

    std::unique_ptr<SettingsWindow>& window = view_;
    std::vector<int> saves;
    std::vector<std::string> log;
};

TEST_F(SettingsWindowTest, FrameSizesAndFixedControlSizes) {
    show();
    QQuickWindow* w = window->quick_window();
    EXPECT_EQ(w->title(), QStringLiteral("Murvale · 设置"));
    EXPECT_EQ(w->minimumSize(), QSize(640, 520));
    EXPECT_EQ(w->size(), QSize(760, 720));
    for (QSize size : {QSize(760, 720), QSize(640, 520), QSize(1200, 900)}) {
        SCOPED_TRACE(size.width());
        w->resize(size);
        EXPECT_TRUE(spin_until([&] { return find("contentColumn")->width() == size.width() - 170; }));
        EXPECT_EQ(find("sidebar")->width(), 170);
        for (const char* id : {"settings.nav.general", "settings.nav.appearance", "settings.nav.sound",
                               "settings.nav.files", "settings.nav.about"}) {
            ASSERT_TRUE(find(id)) << id;
            EXPECT_EQ(find(id)->size(), QSizeF(146, 32)) << id;
        }
        EXPECT_EQ(find("settings.theme")->size(), QSizeF(300, 34));
        struct Fixed {
            const char* id;
            qreal width;
        };
        for (Fixed f : {Fixed{"settings.position", 180}, Fixed{"settings.max-results", 180}, Fixed{"settings.file-picker", 200}})
            EXPECT_EQ(find(f.id)->width(), f.width) << f.id;
        // Every control sits flush with the right edge of its row.
        for (const char* id : {"settings.position", "settings.max-results", "settings.file-picker", "settings.theme",
                               "settings.clear-on-hide", "settings.sound", "settings.app-icons",
                               "settings.account-entry-hidden", "settings.update.auto", "settings.integration.open",
                               "settings.account.open", "settings.about", "settings.update.check"}) {
            QQuickItem* c = find(id);
            QQuickItem* row = c;
            while (row && row->objectName() != QStringLiteral("rowControl")) row = row->parentItem();
            ASSERT_TRUE(row) << id;
            row = row->parentItem();
            const qreal right = c->mapToItem(row, QPointF(c->width(), 0)).x();
            EXPECT_NEAR(right, row->width(), 0.5) << id;
            EXPECT_GE(row->height(), 58) << id;
        }
        for (const char* id : {"settings.clear-on-hide", "settings.sound", "settings.app-icons",
                               "settings.account-entry-hidden", "settings.update.auto"}) {
            EXPECT_GE(find(id)->width(), 40) << id;
            EXPECT_GE(find(id)->height(), 20) << id;
        }
        for (const char* id : {"settings.integration.open", "settings.account.open", "settings.about", "settings.update.check"}) {
            EXPECT_EQ(find(id)->height(), 34) << id;
            EXPECT_GE(find(id)->width(), 64) << id;
        }
        // The toast's box: 40 high, at most 480 wide, 16 from the right and bottom edges.
        QQuickItem* toast = find("settings.toast");
        const QPointF at = toast->mapToScene(QPointF(0, 0));
        EXPECT_EQ(toast->height(), 40);
        EXPECT_EQ(toast->width(), std::min(size.width() - 24, 480));
        EXPECT_EQ(at.x() + toast->width(), size.width() - 16);
        EXPECT_EQ(at.y() + toast->height(), size.height() - 16);
    }
}

// The ten controls: a user's change writes the property, then raises one save with its code; the
// same value written by the controller raises nothing.
TEST_F(SettingsWindowTest, EachControlSavesOnceForAUserChangeAndNeverForAControllerWrite) {
    show();
    struct Case {
        const char* id;
        int code;
        std::function<void()> user_change;
        std::function<int()> value;         // what the window's property holds, as an int
        std::function<void(int)> write;     // the controller's setter
    };
    auto toggle_by_keyboard = [this](const char* id) {
        return [this, id] {
            scroll_to(find(id));
            find(id)->forceActiveFocus(Qt::TabFocusReason);
            key(Qt::Key_Space);
        };
    };
    auto next_entry = [this](const char* id) {
        return [this, id] {
            scroll_to(find(id));
            find(id)->forceActiveFocus(Qt::TabFocusReason);
            key(Qt::Key_Down);
        };
    };
    SettingsWindow& s = *window;
    const Case cases[] = {
        {"settings.theme", 0,
         [this] {
             scroll_to(find("settings.theme"));
             find("settings.theme.2")->forceActiveFocus(Qt::TabFocusReason);
             key(Qt::Key_Return);
         },
         [&s] { return s.theme_index(); }, [&s](int v) { s.set_theme_index(v); }},
        {"settings.position", 1, next_entry("settings.position"), [&s] { return s.launcher_position_index(); },
         [&s](int v) { s.set_launcher_position_index(v); }},
        {"settings.clear-on-hide", 2, toggle_by_keyboard("settings.clear-on-hide"), [&s] { return int(s.clear_on_hide()); },
         [&s](int v) { s.set_clear_on_hide(v != 0); }},
        {"settings.sound", 3, toggle_by_keyboard("settings.sound"), [&s] { return int(s.sound_enabled()); },
         [&s](int v) { s.set_sound_enabled(v != 0); }},
        {"settings.app-icons", 4, toggle_by_keyboard("settings.app-icons"), [&s] { return int(s.show_app_icons()); },
         [&s](int v) { s.set_show_app_icons(v != 0); }},
        {"settings.file-picker", 5, next_entry("settings.file-picker"), [&s] { return s.file_picker_index(); },
         [&s](int v) { s.set_file_picker_index(v); }},
        {"settings.hotkey.confirm", 6,
         [this] {
             window->invoke_toggle_hotkey_recording();
             window->invoke_toggle_hotkey_recording();
             turn();
             scroll_to(find("settings.hotkey.confirm"));
             focus_area("settings.hotkey.confirm")->forceActiveFocus(Qt::TabFocusReason);
             key(Qt::Key_Return);
         },
         [] { return 0; }, [](int) {}},
        {"settings.max-results", 7, next_entry("settings.max-results"), [&s] { return s.max_results_index(); },
         [&s](int v) { s.set_max_results_index(v); }},
        {"settings.account-entry-hidden", 8, toggle_by_keyboard("settings.account-entry-hidden"),
         [&s] { return int(s.account_entry_hidden()); }, [&s](int v) { s.set_account_entry_hidden(v != 0); }},
        {"settings.update.auto", 9, toggle_by_keyboard("settings.update.auto"), [&s] { return int(s.auto_check_updates()); },
         [&s](int v) { s.set_auto_check_updates(v != 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        saves.clear();
        const int before = c.value();
        c.user_change();
        turn();
        EXPECT_EQ(saves, std::vector<int>{c.code});
        if (c.code != 6) {
            // The property changed before the save was raised, and the control shows it.
            EXPECT_NE(c.value(), before);
            saves.clear();
            c.write(before);
            c.write(before == 0 ? 2 : 0);
            c.write(before);
            turn();
            EXPECT_TRUE(saves.empty());
            EXPECT_EQ(c.value(), before);
        }
    }
    // A controller write shows in the controls: the switch, the list and the theme chooser follow.
    window->set_sound_enabled(false);
    window->set_max_results_index(5);
    window->set_theme_index(1);
    turn();
    EXPECT_FALSE(find("settings.sound")->property("checked").toBool());
    EXPECT_EQ(find("settings.max-results")->property("currentIndex").toInt(), 5);
    EXPECT_EQ(find("settings.theme")->property("currentIndex").toInt(), 1);
    EXPECT_TRUE(saves.empty());
}

TEST_F(SettingsWindowTest, HotkeyRowGoesThroughItsStatesAndTheEditorCardStays) {
    show();
    window->set_hotkey_text(QStringLiteral("Alt+R"));
    window->set_hotkey_status(QStringLiteral("当前热键；确认保存时仍会复核注册状态"));
    EXPECT_EQ(window->hotkey_button_text(), QStringLiteral("修改"));
    EXPECT_EQ(window->hotkey_hint(), QStringLiteral("当前热键；确认保存时仍会复核注册状态"));
    EXPECT_EQ(find("settings.hotkey"), nullptr);

    click(find("settings.hotkey.change"));
    EXPECT_TRUE(window->hotkey_recording());
    EXPECT_TRUE(window->hotkey_edited());
    EXPECT_EQ(window->hotkey_button_text(), QStringLiteral("取消录入"));
    EXPECT_EQ(window->hotkey_hint(), QStringLiteral("请按 Alt / Ctrl / Shift + 字母或数字；按 Esc 取消。"));
    // A click moves no keyboard focus to the button.
    EXPECT_FALSE(focus_area("settings.hotkey.change")->hasActiveFocus());
    turn();
    ASSERT_TRUE(find("settings.hotkey"));

    click(find("settings.hotkey.change"));
    EXPECT_FALSE(window->hotkey_recording());
    EXPECT_EQ(window->hotkey_button_text(), QStringLiteral("重新录入"));
    turn();
    QQuickItem* field = find("settings.hotkey");
    ASSERT_TRUE(field);
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("Alt+R"));
    EXPECT_EQ(field->property("placeholderText").toString(), QStringLiteral("Alt+R / Ctrl+Alt+Shift+Y"));

    // Each edit writes the text and asks for a check.
    log.clear();
    field->forceActiveFocus();
    key(Qt::Key_End);
    key(Qt::Key_Backspace);
    QTest::keyClick(window->quick_window(), 'K');
    EXPECT_EQ(window->hotkey_text(), QStringLiteral("Alt+K"));
    EXPECT_EQ(log, (std::vector<std::string>{"check-hotkey", "check-hotkey"}));
    // A write by the controller (a captured key) shows in the field and asks for nothing.
    log.clear();
    window->set_hotkey_text(QStringLiteral("Ctrl+Alt+K"));
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("Ctrl+Alt+K"));
    EXPECT_TRUE(log.empty());

    // Save: click, Space and Return each send 6 once.
    click(find("settings.hotkey.confirm"));
    focus_area("settings.hotkey.confirm")->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Space);
    key(Qt::Key_Return);
    key(Qt::Key_A);
    EXPECT_EQ(saves, (std::vector<int>{6, 6, 6}));
    // The controller ending the recording leaves the card where it is.
    window->set_hotkey_recording(true);
    window->set_hotkey_recording(false);
    turn();
    EXPECT_TRUE(find("settings.hotkey"));
    EXPECT_EQ(window->hotkey_button_text(), QStringLiteral("重新录入"));
    // An empty status and no recording: the row shows its title alone.
    window->set_hotkey_status(QString());
    EXPECT_TRUE(window->hotkey_hint().isEmpty());
    EXPECT_FALSE(find("row.hotkey")->findChild<QQuickItem*>(QStringLiteral("descriptionClip"))->isVisible());
}

// While a save is in flight every push button is inert (0.42, no click, no key, no accessibility
// action, no Tab stop); the switches, lists and the theme chooser still report changes.
TEST_F(SettingsWindowTest, SavingMakesTheButtonsInertAndLeavesTheControlsUsable) {
    show();
    window->invoke_toggle_hotkey_recording();
    window->invoke_toggle_hotkey_recording();
    turn();
    struct Button {
        const char* id;
        const char* callback;  // what it raises when it works
    };
    const Button buttons[] = {
        {"settings.hotkey.change", nullptr}, {"settings.hotkey.confirm", "save"},
        {"settings.integration.open", "open-integration"}, {"settings.account.open", "open-account"},
        {"settings.about", "open-about"}, {"settings.update.check", "check-update"},
    };
    for (const Button& b : buttons) {
        SCOPED_TRACE(b.id);
        // Focused first, then disabled: Qt takes the focus from a disabled item.
        scroll_to(find(b.id));
        focus_area(b.id)->forceActiveFocus(Qt::TabFocusReason);
        ASSERT_TRUE(focus_area(b.id)->hasActiveFocus());
        ASSERT_TRUE(button(b.id)->findChild<QQuickItem*>(QStringLiteral("focusRing")));
        window->set_saving(true);
        turn();
        EXPECT_DOUBLE_EQ(button(b.id)->opacity(), 0.42);
        EXPECT_FALSE(focus_area(b.id)->isEnabled());
        EXPECT_FALSE(focus_area(b.id)->hasActiveFocus());
        const bool recording = window->hotkey_recording();
        log.clear();
        saves.clear();
        click(find(b.id));
        key(Qt::Key_Space);
        key(Qt::Key_Return);
        press_accessibly(b.id);
        EXPECT_TRUE(log.empty());
        EXPECT_TRUE(saves.empty());
        EXPECT_EQ(window->hotkey_recording(), recording);
        window->set_saving(false);
        turn();
        EXPECT_DOUBLE_EQ(button(b.id)->opacity(), 1.0);
        press_accessibly(b.id);
        if (b.callback && b.callback == std::string("save")) {
            EXPECT_EQ(saves, std::vector<int>{6});
        } else if (b.callback) {
            EXPECT_EQ(log, std::vector<std::string>{b.callback});
        } else {
            EXPECT_NE(window->hotkey_recording(), recording);
            window->invoke_toggle_hotkey_recording();
        }
    }
    // The hotkey field is disabled while saving.
    window->set_saving(true);
    turn();
    EXPECT_FALSE(find("settings.hotkey")->isEnabled());
    // The switches and lists still work and still ask to save.
    saves.clear();
    scroll_to(find("settings.sound"));
    find("settings.sound")->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Space);
    find("settings.max-results")->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Down);
    EXPECT_EQ(saves, (std::vector<int>{3, 7}));
    // The check button is also inert while a check runs, and then reads "检查中…".
    window->set_saving(false);
    window->set_update_checking(true);
    EXPECT_EQ(window->update_button_text(), QStringLiteral("检查中…"));
    EXPECT_FALSE(window->update_button_enabled());
    log.clear();
    press_accessibly("settings.update.check");
    EXPECT_TRUE(log.empty());
}

TEST_F(SettingsWindowTest, NoticeRuleFlashesFromTheSecondNoticeAndComparesOncePerTurn) {
    show();
    window->set_error_text(QStringLiteral("请使用一个字母或数字键"));
    turn();
    EXPECT_EQ(window->notice_title(), QStringLiteral("操作未完成"));
    EXPECT_EQ(window->notice_message(), QStringLiteral("请使用一个字母或数字键"));
    EXPECT_EQ(window->notice_serial(), 1);
    QQuickItem* banner = find("settings.info");
    ASSERT_TRUE(banner);
    EXPECT_EQ(banner->property("border").value<QObject*>()->property("width").toInt(), 1);
    // The same text again, or away and back within one handler: no new notice.
    window->set_error_text(QStringLiteral("请使用一个字母或数字键"));
    window->set_error_text(QString());
    window->set_error_text(QStringLiteral("请使用一个字母或数字键"));
    turn();
    EXPECT_EQ(window->notice_serial(), 1);
    // A second notice flashes the border for 450 ms.
    window->set_error_text(QStringLiteral("这组热键已被占用或无法使用，请换一组。"));
    turn();
    EXPECT_EQ(window->notice_serial(), 2);
    QObject* border = find("settings.info")->property("border").value<QObject*>();
    EXPECT_EQ(border->property("width").toInt(), 2);
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(spin_until([&] { return border->property("width").toInt() == 1; }, 5000));
    EXPECT_GE(clock.elapsed(), 400);
    // Empty removes the banner; the scroll area takes the whole column again.
    window->set_error_text(QString());
    turn();
    EXPECT_TRUE(window->notice_title().isEmpty());
    EXPECT_TRUE(spin_until([&] { return find("settings.info") == nullptr; }));
    EXPECT_EQ(find("settings.scroll")->y(), 0);
    // A notice written by the controller shows as it is, with the banner at least 76 high.
    window->set_notice_title(QStringLiteral("设置未保存"));
    window->set_notice_message(QStringLiteral("无法写入 settings.json · 原设置保留"));
    window->set_notice_serial(window->notice_serial() + 1);
    turn();
    ASSERT_TRUE(find("settings.info"));
    EXPECT_GE(find("settings.scroll")->y(), 76);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(find("settings.info"));
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("设置未保存：无法写入 settings.json · 原设置保留"));
}

TEST_F(SettingsWindowTest, ToastCountsDownFromEachShowOrTextChangeButNotFromASameTextReshow) {
    show();
    auto pulse = [this](const QString& text) {
        window->set_toast_visible(false);
        window->set_toast_text(text);
        window->set_toast_visible(true);
        turn();
    };
    pulse(QStringLiteral("已保存"));
    EXPECT_EQ(window->toast_remaining_ms(), 2600);
    EXPECT_TRUE(find("settings.toast")->isVisible());
    EXPECT_TRUE(spin_until([&] { return window->toast_remaining_ms() <= 2000; }, 5000));
    // The same text again while shown: the countdown goes on.
    pulse(QStringLiteral("已保存"));
    EXPECT_LE(window->toast_remaining_ms(), 2000);
    // Another text: 2600 again.
    pulse(QStringLiteral("已复制更新命令"));
    EXPECT_EQ(window->toast_remaining_ms(), 2600);
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(spin_until([&] { return !window->toast_visible(); }, 8000));
    EXPECT_GE(clock.elapsed(), 2400);
    EXPECT_FALSE(find("settings.toast")->isVisible());
    // Shown again after it hid: a fresh 2600.
    pulse(QStringLiteral("已复制更新命令"));
    EXPECT_EQ(window->toast_remaining_ms(), 2600);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(find("settings.toast"))->text(QAccessible::Name),
              QStringLiteral("已复制更新命令"));
}

TEST_F(SettingsWindowTest, SidebarEntriesScrollTheirCardToTheTopWithinTheRoom) {
    show();
    turn();
    const double room = window->content_height() - window->visible_height();
    ASSERT_GT(room, 100);
    window->activate_section(0);
    EXPECT_EQ(window->current_section(), 0);
    EXPECT_DOUBLE_EQ(window->scroll_position(), 20);
    window->activate_section(1);
    const double appearance = window->scroll_position();
    EXPECT_GT(appearance, 20);
    EXPECT_EQ(window->current_section(), 1);
    // The last card lies below the largest offset: the page scrolls to its end only.
    window->activate_section(4);
    EXPECT_DOUBLE_EQ(window->scroll_position(), room);
    // Scrolling by hand changes no selection; the same entry again scrolls again.
    window->set_scroll_position(0);
    EXPECT_EQ(window->current_section(), 4);
    window->activate_section(1);
    EXPECT_DOUBLE_EQ(window->scroll_position(), appearance);
    // By keyboard: Tab reaches an entry, Space and Return activate it, other keys pass.
    find("settings.nav.sound")->findChild<QQuickItem*>(QStringLiteral("navFocus"))->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_A);
    EXPECT_EQ(window->current_section(), 1);
    key(Qt::Key_Space);
    EXPECT_EQ(window->current_section(), 2);
    // The shell's scroll to the update section: its offset is the viewport's position.
    window->shell_view().set_vertical_offset(-std::max(0.0, window->content_height() - window->visible_height()));
    EXPECT_DOUBLE_EQ(window->scroll_position(), room);
    // When the page fits, every entry leaves the offset at 0 but still moves the highlight.
    window->quick_window()->resize(760, 4000);
    EXPECT_TRUE(spin_until([&] { return window->visible_height() >= window->content_height(); }));
    for (int k = 0; k < 5; ++k) {
        window->activate_section(k);
        EXPECT_EQ(window->scroll_position(), 0) << k;
        EXPECT_EQ(window->current_section(), k);
    }
}

TEST_F(SettingsWindowTest, UpdateRowsFollowTheUpdateStateAndCopyPutsTheExactCommandOnTheClipboard) {
    show();
    turn();
    // Nothing known: neither the status line nor the panel.
    EXPECT_EQ(count("settings.update.status"), 0);
    EXPECT_EQ(window->update_button_text(), QStringLiteral("检查更新"));
    // A manual check runs.
    window->set_update_checking(true);
    window->set_update_status_text(QStringLiteral("正在检查更新…"));
    turn();
    EXPECT_EQ(count("settings.update.status"), 1);
    EXPECT_EQ(find("settings.update.status")->property("text").toString(), QStringLiteral("正在检查更新…"));
    EXPECT_EQ(window->update_button_text(), QStringLiteral("检查中…"));
    // Failed: the text stays, the button is back.
    window->set_update_checking(false);
    window->set_update_status_text(QStringLiteral("无法连接更新服务器，请检查网络后重试。"));
    turn();
    EXPECT_EQ(find("settings.update.status")->property("text").toString(),
              QStringLiteral("无法连接更新服务器，请检查网络后重试。"));
    EXPECT_TRUE(window->update_button_enabled());
    // A newer version: the panel takes the status line's place, one element carries the id.
    const QString command = QStringLiteral("winget upgrade --id Murvale.Murvale --version 0.6.0");
    window->set_update_version(QStringLiteral("0.6.0"));
    window->set_update_detail(QStringLiteral("更快的搜索与新的导入向导。"));
    window->set_update_command(command);
    window->set_update_download_url(QStringLiteral("https://downloads.example.test/murvale/0.6.0"));
    window->set_update_status_text(QStringLiteral("发现新版本 v0.6.0"));
    window->set_update_available(true);
    turn();
    EXPECT_EQ(count("settings.update.status"), 1);
    EXPECT_EQ(find("settings.update.status")->property("text").toString(), QStringLiteral("发现新版本 v0.6.0"));
    EXPECT_EQ(find("settings.update.cmd")->property("text").toString(), command);
    EXPECT_TRUE(find("updateNotes"));
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    scroll_to(find("settings.update.copy-cmd"));
    click(find("settings.update.copy-cmd"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), command);
    EXPECT_TRUE(find("settings.update.cmd")->property("selectedText").toString().isEmpty());
    EXPECT_EQ(log, std::vector<std::string>{"copy-update-command"});
    log.clear();
    press_accessibly("settings.update.open-download");
    EXPECT_EQ(log, std::vector<std::string>{"open-download-page"});
    // The copy button comes before the open button.
    EXPECT_LT(find("settings.update.copy-cmd")->mapToScene({}).x(), find("settings.update.open-download")->mapToScene({}).x());
    // A later find without notes leaves no blank line where they were: the command row follows
    // the title at the column's spacing.
    const auto gap_below_title = [&] {
        const QQuickItem* title = find("settings.update.status");
        return find("commandRow")->mapToScene({}).y() - (title->mapToScene({}).y() + title->height());
    };
    EXPECT_GT(gap_below_title(), 8);  // the notes sit between
    window->set_update_detail(QString());
    EXPECT_TRUE(spin_until([&] { return gap_below_title() == 8; })) << gap_below_title();
    // No command: the row collapses and the copy button is inert; no address: the open button too.
    window->set_update_command(QString());
    window->set_update_download_url(QString());
    turn();
    EXPECT_EQ(find("commandRow")->height(), 0);
    EXPECT_DOUBLE_EQ(button("settings.update.copy-cmd")->opacity(), 0.42);
    EXPECT_DOUBLE_EQ(button("settings.update.open-download")->opacity(), 0.42);
    log.clear();
    press_accessibly("settings.update.copy-cmd");
    press_accessibly("settings.update.open-download");
    EXPECT_TRUE(log.empty());
    // A later check finds nothing newer: the panel goes, the status line comes back.
    window->set_update_available(false);
    window->set_update_status_text(QStringLiteral("已是最新版本"));
    turn();
    EXPECT_TRUE(spin_until([&] { return find("settings.update.cmd") == nullptr; }));
    EXPECT_EQ(count("settings.update.status"), 1);
    EXPECT_EQ(find("settings.update.status")->property("text").toString(), QStringLiteral("已是最新版本"));
}

TEST_F(SettingsWindowTest, VersionCloseRequestAndTheShellsViews) {
    show();
    EXPECT_TRUE(window->version_text().isEmpty());
    window->set_app_version(QStringLiteral("0.5.0"));
    EXPECT_EQ(window->version_text(), QStringLiteral("版本 0.5.0"));
    // The close button only asks; the window stays until the controller hides it.
    window->quick_window()->close();
    turn();
    EXPECT_EQ(log, std::vector<std::string>{"close"});
    EXPECT_TRUE(window->quick_window()->isVisible());
    ASSERT_TRUE(window->hide_window().ok());
    EXPECT_FALSE(window->quick_window()->isVisible());

    // The shell's views read and write the same window.
    window->set_saving(true);
    EXPECT_TRUE(window->shell_view().saving());
    window->shell_view().invoke_save_changed_setting(4);
    EXPECT_EQ(saves, std::vector<int>{4});
    HotkeyEditor& editor = window->hotkey_editor();
    editor.set_capturing(true);
    EXPECT_TRUE(window->hotkey_recording());
    editor.set_hotkey_text(QStringLiteral("Ctrl+Alt+K"));
    editor.set_hotkey_status(QStringLiteral("当前可注册；点击「保存热键」后生效，保存时会再次检查。"));
    editor.set_hotkey_error(QStringLiteral("请使用一个字母或数字键"));
    EXPECT_EQ(window->hotkey_text(), QStringLiteral("Ctrl+Alt+K"));
    EXPECT_EQ(window->error_text(), QStringLiteral("请使用一个字母或数字键"));
    EXPECT_EQ(editor.hotkey_text(), QStringLiteral("Ctrl+Alt+K"));
}

// The key capture on the window: a combination while recording becomes the hotkey text; a refused
// one is an error and recording goes on; Escape ends it.
TEST_F(SettingsWindowTest, KeyCaptureWritesTheCombinationThroughTheEditor) {
    auto live = std::make_shared<AppSettings>();
    live->hotkey = "Alt+R";
    std::vector<std::uint32_t> probed;
    HotkeyCaptureFilter filter(&window->hotkey_editor(), live, [&](std::uint32_t, std::uint32_t key) {
        probed.push_back(key);
        return 0u;
    });
    window->quick_window()->installEventFilter(&filter);
    show();
    window->invoke_toggle_hotkey_recording();
    key(Qt::Key_Control);
    key(Qt::Key_5);
    EXPECT_EQ(window->error_text(), QStringLiteral("热键需要 Alt、Ctrl 或 Shift 修饰键"));
    EXPECT_TRUE(window->hotkey_recording());
    key(Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(window->hotkey_text(), QStringLiteral("Ctrl+Alt+K"));
    EXPECT_FALSE(window->hotkey_recording());
    EXPECT_EQ(probed.size(), 1u);
    EXPECT_EQ(window->hotkey_status(), QStringLiteral("当前可注册；点击「保存热键」后生效，保存时会再次检查。"));
    window->invoke_toggle_hotkey_recording();
    key(Qt::Key_Escape);
    EXPECT_FALSE(window->hotkey_recording());
    EXPECT_EQ(window->hotkey_text(), QStringLiteral("Ctrl+Alt+K"));
}

}  // namespace
}  // namespace murvale::app
