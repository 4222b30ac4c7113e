#pragma once
// The import review window built offscreen for tests, with a stub session: it records every
// callback as one line ("row-checked 7 true") and, unless told to accept, changes nothing, so a
// test sees what the window shows of a refused wish. Every Qt or QML warning fails the test.

#include "launcher_window_support.h"
#include "review/review_window.h"
#include "review/review_window_factory.h"
#include "support/offscreen_window.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace murvale::app::review_testing {

using launcher_testing::WarningCollector;
using testing::spin_for;
using testing::spin_until;

inline ReviewRowView make_row(int id, const QString& title, std::uint8_t status = 0, bool checked = true) {
    ReviewRowView r;
    r.row = id;
    r.title = title;
    r.alias = QStringLiteral("a%1").arg(id);
    r.target = QStringLiteral("C:\\Tools\\t%1.exe").arg(id);
    r.status = status;
    r.status_text = status == 0 ? QStringLiteral("可导入")
                  : status == 1 ? QStringLiteral("别名重名")
                  : status == 2 ? QStringLiteral("无法导入")
                                : QStringLiteral("需留意");
    r.checked = status == 2 ? false : checked;
    r.has_command = status != 2;
    return r;
}

class ReviewWindowFixture : public testing::OffscreenWindowTest<ReviewView> {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(make_view(create_review_window));
        window = dynamic_cast<ReviewWindow*>(view.get());
        ASSERT_NE(window, nullptr);
        install_stub();
    }

    // The stub session: records, and changes nothing.
    void install_stub() {
        auto plain = [this](const char* name) { return [this, name] { log.emplace_back(name); }; };
        auto number = [this](const char* name) {
            return [this, name](int v) { log.push_back(std::string(name) + " " + std::to_string(v)); };
        };
        view->on_search_changed([this](const QString& t) { log.push_back("search-changed " + t.toStdString()); });
        view->on_filter_changed(number("filter-changed"));
        view->on_mode_changed([this](int m) {
            log.push_back("mode-changed " + std::to_string(m) + " mode=" + std::to_string(view->import_mode()));
        });
        view->on_choose_file(plain("choose-file"));
        view->on_check_all_changed([this](bool c) { log.push_back(std::string("check-all-changed ") + (c ? "true" : "false")); });
        view->on_row_checked([this](int r, bool c) {
            log.push_back("row-checked " + std::to_string(r) + (c ? " true" : " false"));
        });
        view->on_row_selected(number("row-selected"));
        view->on_row_choice_changed([this](int r, int c) {
            log.push_back("row-choice-changed " + std::to_string(r) + " " + std::to_string(c));
        });
        view->on_bulk_choice(number("bulk-choice"));
        view->on_remove_checked(plain("remove-checked"));
        view->on_reset_detail(plain("reset-detail"));
        view->on_detail_edited(plain("detail-edited"));
        view->on_banner_action(plain("banner-action"));
        view->on_commit_clicked(plain("commit-clicked"));
        view->on_confirm_commit(plain("confirm-commit"));
        view->on_cancel_clicked(plain("cancel-clicked"));
        view->on_close_requested(plain("close-requested"));
    }

    QQuickWindow* quick() const { return window->quick_window(); }
    QQuickItem* scene() const { return quick()->contentItem(); }

    void show(int width = 1080, int height = 760) {
        QQuickWindow* w = quick();
        w->resize(width, height);
        w->show();
        ASSERT_NO_FATAL_FAILURE(testing::activate_shown(w));
        settle();
    }

    // Layouts place their items when the window polishes for the next frame.
    void settle() {
        ASSERT_TRUE(testing::wait_for_frame(quick(), 5000));
    }

    // The item in the scene (depth first, painting order) named `name`; list and loader children
    // are not QObject children of the window, so the visual tree is walked.
    static QQuickItem* find_in(QQuickItem* from, const QString& name) { return testing::find_named(from, name); }
    QQuickItem* item(const QString& name) const { return find_in(scene(), name); }
    QQuickItem* item(const char* name) const { return item(QString::fromUtf8(name)); }
    bool present(const char* name) const { return item(name) != nullptr; }

    QPoint centre_of(const QQuickItem* i) const { return testing::scene_centre(i); }
    void click(const char* name) {
        QQuickItem* i = item(name);
        ASSERT_NE(i, nullptr) << name;
        testing::click_item(quick(), i);
    }
    void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(quick(), Qt::Key(k), mods); }
    // Types ASCII text into whatever has the keyboard.
    void type_text(const char* text) { testing::type_ascii(quick(), QString::fromLatin1(text)); }

    QAccessibleInterface* accessible(const char* name) const {
        QQuickItem* i = item(name);
        return i ? QAccessible::queryAccessibleInterface(i) : nullptr;
    }
    static const char* flag(bool b) { return b ? "true" : "false"; }

    std::vector<std::string> take_log() {
        std::vector<std::string> out;
        out.swap(log);
        return out;
    }

    // The names the tests use for the view.
    std::unique_ptr<ReviewView>& view = view_;
    ReviewWindow* window = nullptr;
    std::vector<std::string> log;
};

}  // namespace murvale::app::review_testing
