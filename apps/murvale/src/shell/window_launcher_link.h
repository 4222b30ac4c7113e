#pragma once
// A LauncherLink over a plain toolkit window, for runs before the real launcher window is wired
// in: show (placed on its monitor) and hide with their cues, the quit request with its guards,
// the status line and the shell's values kept as window properties.

#include "shell/launcher_link.h"
#include "shell/settings_file.h"

#include <QPointer>
#include <QString>
#include <QWindow>

#include <functional>

namespace murvale::app {

class PositionMemory;

class WindowLauncherLink final : public LauncherLink {
    Q_OBJECT
public:
    WindowLauncherLink(QWindow* window, SharedSettings settings, QObject* parent = nullptr);

    QWindow* native_window() const override { return window_.data(); }
    bool is_shown() const override { return window_ && window_->isVisible(); }
    void set_hide_cue(bool value) override { hide_cue_ = value; }
    void set_status_text(const QString& text) override;
    void set_theme_dark(bool dark) override;

    void request_show() override;
    void request_hide() override;
    void request_manager() override {}
    void request_about() override;
    void request_quit() override;
    void request_settings() override {}
    void request_collect(const QString& list) override;

    void set_list_height_limit(double logical_pixels) override;
    void set_ime_composing(bool composing) override;
    void set_elevated_notice_visible(bool visible) override;
    void set_elevated_notice_actions(std::function<void()> restart, std::function<void()> dismiss) override;

    QString status_text() const { return status_; }
    QString last_collect() const { return last_collect_; }
    bool dark() const { return dark_; }
    bool elevated_notice_visible() const { return elevated_notice_; }
    double list_height_limit() const { return list_height_limit_; }
    // The About window's opener, once one exists.
    void set_about_handler(std::function<void()> handler) { about_ = std::move(handler); }
    // The collect request's handler (the Send To intake).
    void set_collect_handler(std::function<void(const QString&)> handler) { collect_ = std::move(handler); }
    // Placement and the remembered position; without it the window is shown where it is.
    void set_position_memory(PositionMemory* memory) { memory_ = memory; }
    void invoke_restart_with_normal_rights() {
        if (restart_) restart_();
    }
    void invoke_dismiss_elevated_notice() {
        if (dismiss_) dismiss_();
    }

private:
    QPointer<QWindow> window_;
    SharedSettings settings_;
    PositionMemory* memory_ = nullptr;
    bool hide_cue_ = false;
    bool dark_ = false;
    bool elevated_notice_ = false;
    double list_height_limit_ = 0;
    QString status_;
    QString last_collect_;
    std::function<void()> about_;
    std::function<void(const QString&)> collect_;
    std::function<void()> restart_;
    std::function<void()> dismiss_;
};

}  // namespace murvale::app
