#pragma once
// A recording stand-in for the integration window: plain values behind the interface, and a
// count of every property write so that tests can tell a write from a value that was already there.

#include "integration/integration_view.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>
#include <map>
#include <string>

namespace murvale::app::testing {

class FakeIntegrationView final : public IntegrationView {
public:
    Status show_window() override {
        shown = true;
        return {};
    }
    Status hide_window() override {
        shown = false;
        return {};
    }
    void raise_window() override {}
    QWindow* toolkit_window() const override { return nullptr; }
    void install_close_request_handler(CloseGuard) override {}
    void set_theme_dark(bool) override {}

#define FAKE_PROP(type, name, init) FAKE_PROP_AS(type, type, name, init)
#define FAKE_TEXT(name) FAKE_PROP_AS(QString, const QString&, name, QString())
#define FAKE_PROP_AS(type, param, name, init)             \
    type name() const override { return name##_; }       \
    void set_##name(param v) override {                   \
        ++writes[#name];                                  \
        name##_ = v;                                      \
    }                                                     \
    type name##_ = init;

    FAKE_PROP(bool, busy, false)
    FAKE_PROP(bool, welcome_mode, false)
    FAKE_TEXT(status_message)
    FAKE_PROP(bool, startup_enabled, false)
    FAKE_PROP(bool, start_menu_enabled, false)
    FAKE_PROP(bool, sendto_enabled, false)
    FAKE_PROP(bool, startup_manageable, true)
    FAKE_PROP(bool, start_menu_manageable, true)
    FAKE_PROP(bool, sendto_manageable, true)
    FAKE_TEXT(startup_status)
    FAKE_TEXT(start_menu_status)
    FAKE_TEXT(sendto_status)
    FAKE_PROP(int, repaint_counter, 0)
#undef FAKE_PROP
#undef FAKE_TEXT
#undef FAKE_PROP_AS

    bool shown = false;
    std::map<std::string, int> writes;
};

// Runs the event loop until `done` holds, at most `timeout_ms`.
inline bool spin_until(const std::function<bool()>& done, int timeout_ms = 20000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeout_ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

}  // namespace murvale::app::testing
