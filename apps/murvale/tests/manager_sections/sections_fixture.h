/*
 * Lets a test drive the manager window as a user would and compare what the window asks for with
 * the state it ends up in. SetUp builds the view and connects the callbacks. A test then calls
 * show, may mount a section, and sends input whose helpers settle the window before returning.
 * Each request is written to log, and accepted list changes go back through the window's draft
 * setters, so the interface sees the new state. The helpers share w, the mounted card and the QML
 * engine.
 */
#pragma once
// The manager window offscreen with a fake controller that keeps the draft's lists the way the
// real one does (add and remove install a new list, an edit changes one element in place, nothing
// while busy), and helpers to mount one edit section on top of the window's panes.
#include "manager/manager_window.h"
#include "support/offscreen_window.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQuickTest/quicktest.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace murvale::app::sections_testing {

using testing::find_item;
using testing::spin_until;

class SectionsTest : public testing::OffscreenWindowTest<ManagerView> {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(make_view(new_manager_window));
        // The cast relies on new_manager_window producing a ManagerWindow. w only borrows it;
        // view_ keeps the ownership.
        w = static_cast<ManagerWindow*>(view_.get());
        install_fake_controller();
    }
    void TearDown() override {
        // The card has the window's content item as its visual parent, which does not own it, so
        // it is deleted here before the base fixture tears down. With nothing mounted this deletes
        // null, which does nothing.
        delete mounted_;
        OffscreenWindowTest::TearDown();
    }

    void install_fake_controller() {
        // The returned callback keeps its own copy of the text, because the argument is gone by
        // the time the window calls it.
        auto line = [this](std::string s) { return [this, s] { log.push_back(s); }; };
        w->on_add_extra_alias([this] {
            // Logged before the busy check, so a test can also see a request that was refused.
            log.push_back("alias+");
            if (w->busy()) return;
            QStringList list = w->draft_extra_aliases();
            // With 15 aliases one more empty row is added; with 16 the list stays as it is and
            // only the log grows.
            if (list.size() >= 16) return;
            list.append(QString());
            w->set_draft_extra_aliases(list);
        });
        w->on_edit_extra_alias([this](int row, const QString& text) {
            log.push_back("alias:" + std::to_string(row) + "=" + text.toStdString());
            if (!w->busy()) w->set_draft_extra_alias_row(row, text);
        });
        w->on_remove_extra_alias([this](int row) {
            log.push_back("alias-" + std::to_string(row));
            QStringList list = w->draft_extra_aliases();
            // Removing row 2 of a two-row list logs "alias-2" and changes nothing, as the valid
            // rows are 0 and 1.
            if (w->busy() || row < 0 || row >= list.size()) return;
            list.removeAt(row);
            w->set_draft_extra_aliases(list);
        });
        w->on_add_arg([this] {
            log.push_back("arg+");
            if (w->busy()) return;
            QStringList list = w->draft_args();
            list.append(QString());
            w->set_draft_args(list);
        });
        w->on_edit_arg([this](int row, const QString& text) {
            log.push_back("arg:" + std::to_string(row) + "=" + text.toStdString());
            if (!w->busy()) w->set_draft_arg_row(row, text);
        });
        w->on_remove_arg([this](int row) {
            log.push_back("arg-" + std::to_string(row));
            QStringList list = w->draft_args();
            if (w->busy() || row < 0 || row >= list.size()) return;
            list.removeAt(row);
            w->set_draft_args(list);
        });
        // From here on the callbacks only log; the window's state stays as the window itself left
        // it.
        w->on_draft_edited(line("edited"));
        w->on_save(line("save"));
        w->on_new_command(line("new"));
        w->on_confirm_accepted([this] { answer("accept"); });
        w->on_discard_draft([this] { answer("discard"); });
        w->on_resume_editing([this] { answer("resume"); });
    }
    // A dialog answer, noting whether the dialog was still there when it came.
    void answer(const std::string& what) {
        // Checks both the window's flag and the drawn item, so a plain "accept" means that neither
        // showed the dialog any more.
        log.push_back(what + (w->confirm_visible() || find_visible("manager.confirm") ? " (dialog open)" : ""));
    }

    void show(int width = 1180, int height = 760) {
        QQuickWindow* q = w->quick_window();
        // The tests also place the layers in windows narrower than the manager allows.
        q->setProperty("minimumWidth", 0);
        q->setProperty("minimumHeight", 0);
        // Comes after the minimums are cleared, which could otherwise hold the window at a larger
        // size.
        q->resize(width, height);
        ASSERT_TRUE(w->show_window().ok());
        ASSERT_NO_FATAL_FAILURE(testing::activate_shown(q));
        settle();
    }
    void resize(int width, int height) {
        w->quick_window()->resize(width, height);
        // The root item takes its new size through events, so wait until both dimensions match.
        ASSERT_TRUE(spin_until([&] {
            settle();
            return w->root()->property("width").toInt() == width && w->root()->property("height").toInt() == height;
        }));
    }
    void settle() {
        QCoreApplication::processEvents();
        // processEvents can leave deleteLater objects waiting; without this, rows of a replaced
        // list could still be found in the item tree.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (QQuickWindow* q = w->quick_window(); q && q->isVisible()) {
            // Layouts settle in the window's polish pass, which the offscreen loop runs per frame.
            for (int round = 0; round < 4 && QQuickTest::qIsPolishScheduled(q); ++round) {
                QQuickTest::qWaitForPolish(q, 1000);
                QCoreApplication::processEvents();
            }
        }
    }

    // One section on a card of the window's surface at the right pane's place, its window
    // property the manager window's root: `type` is ExtraAliasEditor, ArgumentsEnvironmentEditor, ...
    QQuickItem* mount(const QString& type, int card_width = 420) {
        delete mounted_;
        const QString source = QStringLiteral(
            "import QtQuick\nimport Murvale\n"
            "Rectangle {\n"
            "  id: card\n"
            "  property var window\n"
            "  color: Theme.surface\n"
            "  height: section.implicitHeight + 32\n"
            "  %1 { id: section; objectName: \"mounted\"; x: 16; y: 16; width: card.width - 32; window: card.window }\n"
            "}\n").arg(type);
        QQmlComponent component(engine_.get());
        component.setData(source.toUtf8(), QUrl(QStringLiteral("qrc:/tests/mounted.qml")));
        EXPECT_TRUE(component.isReady()) << component.errorString().toStdString();
        // Creation is split in two so that window is set before the bindings are first evaluated;
        // a single create() would run them with it undefined.
        QObject* made = component.beginCreate(engine_->rootContext());
        EXPECT_NE(made, nullptr) << component.errorString().toStdString();
        if (!made) return nullptr;
        made->setProperty("window", QVariant::fromValue(w->root()));
        component.completeCreate();
        mounted_ = qobject_cast<QQuickItem*>(made);
        mounted_->setParentItem(w->quick_window()->contentItem());
        mounted_->setWidth(card_width);
        // Right-aligned with a 16 px gap: a 420 px card in an 1180 px window starts at x = 744,
        // and its section is 388 px wide.
        mounted_->setX(w->quick_window()->width() - card_width - 16);
        mounted_->setY(80);
        settle();
        return section();
    }
    QQuickItem* section() const { return mounted_ ? mounted_->findChild<QQuickItem*>(QStringLiteral("mounted")) : nullptr; }

    // The live, visible element with that object name in the window's item tree (or under `under`).
    QQuickItem* find_visible(const QString& name, QQuickItem* under = nullptr) const {
        QQuickItem* top = under ? under : (w->quick_window() ? w->quick_window()->contentItem() : nullptr);
        return testing::find_visible_item(top, name);
    }
    QQuickItem* find_visible(const char* name, QQuickItem* under = nullptr) const {
        return find_visible(QString::fromUtf8(name), under);
    }
    QQuickItem* find_text(const QString& text, QQuickItem* under) const {
        return testing::find_item(under, [&](QQuickItem* i) {
            // The type is matched by class name, since QQuickText has no public header.
            return i->isVisible() && i->inherits("QQuickText") && i->property("text").toString() == text;
        });
    }
    QRectF scene_rect(QQuickItem* item) const { return testing::scene_rect(item); }
    void click(QQuickItem* item) {
        ASSERT_NE(item, nullptr);
        testing::click_item(w->quick_window(), item);
        settle();
    }
    void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QTest::keyClick(w->quick_window(), k, m);
        settle();
    }
    void type(const QString& text) {
        testing::type_ascii(w->quick_window(), text);
        settle();
    }
    QQuickItem* focused() const { return w->quick_window()->activeFocusItem(); }
    QString focused_name() const { return focused() ? focused()->objectName() : QString(); }
    // Goes through the accessibility interface, with no pointer or focus involved. Unlike click it
    // does not settle, so the caller must do so before checking the result.
    static void press_action(QQuickItem* item) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(item);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(a->actionInterface(), nullptr);
        a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    }

    void take_screenshot(const QString& name) {
        settle();
        ASSERT_NO_FATAL_FAILURE(testing::save_screenshot(w->quick_window(), name));
    }

    ManagerWindow* w = nullptr;
    // Becomes null by itself if the card is destroyed elsewhere, so the deletes in mount and
    // TearDown cannot hit it twice.
    QPointer<QQuickItem> mounted_;
    std::vector<std::string> log;
};

}  // namespace murvale::app::sections_testing
