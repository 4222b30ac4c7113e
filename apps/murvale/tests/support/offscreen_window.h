#pragma once
// What the tests of a window built offscreen share: every Qt or QML warning collected (a test
// demands none), the engine and the view made in it and dropped in that order, a shown window
// activated, one frame awaited, items found in the window's item tree, clicks and typing, and
// screenshots. Header-only: the offscreen test programs link no X11 support.
//
//   WarningCollector            the warnings Qt and QML print while it lives.
//   OffscreenWindowTest<View>   make_view(new_manager_window) (again: a view afresh in the same
//                               engine): engine_, view_, warnings_; TearDown drops the view, then
//                               the engine, and expects no warning. A second argument holds a view
//                               whose factory shares it (std::shared_ptr<View>).
//   activate_shown(window)      a shown window made active and awaited (ASSERT_NO_FATAL_FAILURE).
//   wait_for_frame(window, ms)  one more frame swapped.
//   find_item(under, match), find_visible_item(under, name), find_named(from, name),
//   find_all_named(from, name),
//   find_attached<T>(root, name) (a QObject child of root by name, not a discarded one),
//   scene_rect(item), scene_centre(item),
//   click_item(window, item), type_ascii(window, text), save_screenshot(window, name[, size]) (into
//   MURVALE_BINARY_DIR/screenshots: a target that includes this header defines it; with a size,
//   the image's size in logical pixels is checked too).
#include "shell_fakes.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace murvale::app::testing {

class WarningCollector {
public:
    WarningCollector() {
        current() = this;
        previous_ = qInstallMessageHandler(&WarningCollector::handle);
    }
    ~WarningCollector() {
        qInstallMessageHandler(previous_);
        current() = nullptr;
    }
    QStringList warnings;

private:
    static WarningCollector*& current() {
        static WarningCollector* c = nullptr;
        return c;
    }
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtDebugMsg || type == QtInfoMsg) return;
        // The test machine's session, not the window.
        if (message.startsWith(QLatin1String("QStandardPaths: "))) return;
        if (current()) current()->warnings << message;
    }
    QtMessageHandler previous_ = nullptr;
};

// A fixture holding one window's view made in an engine of its own.
template <class View, class Holder = std::unique_ptr<View>>
class OffscreenWindowTest : public ::testing::Test {
protected:
    // `make(engine)` gives the view or the reason it could not; call with ASSERT_NO_FATAL_FAILURE.
    // Called again, the view is dropped and made afresh in the same engine.
    template <class Make>
    void make_view(Make&& make) {
        if (!engine_) engine_ = std::make_unique<QQmlEngine>();
        view_.reset();
        auto made = make(*engine_);
        ASSERT_TRUE(made.ok()) << made.message();
        view_ = std::move(*made);
    }
    void TearDown() override {
        view_.reset();
        engine_.reset();
        EXPECT_TRUE(warnings_.warnings.isEmpty()) << warnings_.warnings.join(QLatin1Char('\n')).toStdString();
    }

    WarningCollector warnings_;
    std::unique_ptr<QQmlEngine> engine_;
    Holder view_;
};

// A window just shown, made active, as after the user brought it up.
inline void activate_shown(QQuickWindow* w) {
    w->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
}

// Asks for a frame and runs the event loop until it has been swapped; false after `timeout_ms`.
inline bool wait_for_frame(QQuickWindow* w, int timeout_ms = kSpinTimeoutMs) {
    // The flag is shared: a frame signal queued from the render thread may still arrive after the
    // disconnect, when this function has returned.
    auto swapped = std::make_shared<bool>(false);
    const auto seen = QObject::connect(w, &QQuickWindow::frameSwapped, w, [swapped] { *swapped = true; });
    w->update();
    const bool done = spin_until([&] { return *swapped; }, timeout_ms);
    QObject::disconnect(seen);
    return done;
}

// The first item under `under` (not itself), depth first in painting order, that `match` takes:
// list delegates and loaded parts are children in the item tree only, not QObject children.
inline QQuickItem* find_item(QQuickItem* under, const std::function<bool(QQuickItem*)>& match) {
    if (!under) return nullptr;
    for (QQuickItem* child : under->childItems()) {
        if (match(child)) return child;
        if (QQuickItem* found = find_item(child, match)) return found;
    }
    return nullptr;
}
inline QQuickItem* find_visible_item(QQuickItem* under, const QString& name) {
    return find_item(under, [&](QQuickItem* i) { return i->objectName() == name && i->isVisible(); });
}
// `from` itself when it has that name, else the first item under it that has, shown or not.
inline QQuickItem* find_named(QQuickItem* from, const QString& name) {
    if (!from || from->objectName() == name) return from;
    return find_item(from, [&](QQuickItem* i) { return i->objectName() == name; });
}

// `from` and every item under it with that name, shown or not, in tree order.
inline std::vector<QQuickItem*> find_all_named(QQuickItem* from, const QString& name) {
    std::vector<QQuickItem*> out;
    const std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        if (item->objectName() == name) out.push_back(item);
        for (QQuickItem* child : item->childItems()) walk(child);
    };
    if (from) walk(from);
    return out;
}

// The QObject under `root` with that object name. A part that was just discarded may linger as a
// detached object until its deferred deletion; it does not count.
template <class T = QObject>
T* find_attached(QObject* root, const char* object_name) {
    for (T* o : root->findChildren<T*>(QString::fromLatin1(object_name))) {
        auto* item = qobject_cast<QQuickItem*>(o);
        if (!item || item->window()) return o;
    }
    return nullptr;
}

inline QRectF scene_rect(const QQuickItem* item) {
    return item ? item->mapRectToScene(QRectF(0, 0, item->width(), item->height())) : QRectF();
}
inline QPoint scene_centre(const QQuickItem* item) {
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}
// A left click in the middle of the item.
inline void click_item(QQuickWindow* w, const QQuickItem* item) {
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, scene_centre(item));
}
// Types ASCII text into whatever has the keyboard.
inline void type_ascii(QQuickWindow* w, const QString& text) {
    for (QChar c : text) QTest::keyClick(w, c.toLatin1());
}

// The window as drawn, saved as `name`.png in the build's screenshots folder.
inline void save_screenshot(QQuickWindow* w, const QString& name, QSize logical_size = {}) {
    const QString dir = QStringLiteral(MURVALE_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    const QImage image = w->grabWindow();
    ASSERT_FALSE(image.isNull());
    if (logical_size.isValid()) {
        EXPECT_EQ(image.size() / image.devicePixelRatio(), logical_size);
    }
    ASSERT_TRUE(image.save(dir + QLatin1Char('/') + name + QStringLiteral(".png")));
}

}  // namespace murvale::app::testing
