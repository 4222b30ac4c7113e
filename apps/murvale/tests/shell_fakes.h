#pragma once
// Test doubles of the shell's neighbours, and small helpers to wait on the UI event loop.

#include "murvale/platform/test_support.h"
#include "shell/hotkey_capture.h"
#include "shell/launcher_link.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QWindow>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace murvale::app::testing {

// The bound only ends a test that would never pass; under a loaded sanitizer run a worker
// thread or a child process can take seconds to get its turn.
inline constexpr int kSpinTimeoutMs = 30000;

// Runs the UI event loop until `done` or the time-out; true when done.
inline bool spin_until(const std::function<bool()>& done, int timeout_ms = kSpinTimeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeout_ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

inline void spin_for(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// A launcher that ignores every request; tests derive from it for the one thing they watch.
class QuietLauncher : public LauncherLink {
public:
    QWindow* toolkit_window() const override { return nullptr; }
    bool is_shown() const override { return false; }
    void set_hide_cue(bool) override {}
    void set_status_text(const QString&) override {}
    void set_theme_dark(bool) override {}
    Status show_window() override { return ok_status(); }
    Status hide_window() override { return ok_status(); }
    void request_manager() override {}
    void request_about() override {}
    void request_quit() override {}
    void request_settings() override {}
    void request_collect(const QString&) override {}
};

class FakeLauncher final : public LauncherLink {
public:
    FakeLauncher() : window_(std::make_unique<QWindow>()) { window_->resize(320, 80); }

    QWindow* toolkit_window() const override { return window_.get(); }
    bool is_shown() const override { return shown; }
    bool is_in_front() const override { return in_front; }
    void set_hide_cue(bool value) override { hide_cue = value; }
    void set_status_text(const QString& text) override { status = text; }
    void set_theme_dark(bool value) override { dark_calls.push_back(value); }
    Status show_window() override {
        requests.push_back("show");
        return ok_status();
    }
    Status hide_window() override {
        requests.push_back(hide_cue ? "hide+cue" : "hide");
        hide_cue = false;
        return ok_status();
    }
    void request_manager() override { requests.push_back("manager"); }
    void request_about() override { requests.push_back("about"); }
    void request_quit() override { requests.push_back("quit"); }
    void request_settings() override { requests.push_back("settings"); }
    void request_collect(const QString& list) override { collected.push_back(list); }

    bool shown = false;
    bool in_front = false;
    bool hide_cue = false;
    QString status;
    std::vector<bool> dark_calls;
    std::vector<std::string> requests;
    std::vector<QString> collected;

private:
    std::unique_ptr<QWindow> window_;
};

class FakeEditor final : public HotkeyEditor {
public:
    QString hotkey_text() const override { return text; }
    void set_hotkey_text(const QString& t) override { text = t; }
    void set_hotkey_status(const QString& t) override { status = t; }
    void set_hotkey_error(const QString& t) override { error = t; }
    bool capturing() const override { return capture; }
    void set_capturing(bool on) override { capture = on; }

    QString text, status, error;
    bool capture = false;
};

using platform::testing::TempDir;

inline QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace murvale::app::testing
