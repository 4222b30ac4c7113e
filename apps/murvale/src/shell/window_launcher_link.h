#pragma once
// A LauncherLink over a plain toolkit window, for runs before the real launcher window is wired
// in: show and hide with their cues, the status line kept as a window property.

#include "shell/launcher_link.h"
#include "shell/settings_file.h"

#include <QPointer>
#include <QString>
#include <QWindow>

#include <functional>

namespace murvale::app {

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

    QString status_text() const { return status_; }
    QString last_collect() const { return last_collect_; }
    bool dark() const { return dark_; }
    // The About window's opener, once one exists.
    void set_about_handler(std::function<void()> handler) { about_ = std::move(handler); }

private:
    QPointer<QWindow> window_;
    SharedSettings settings_;
    bool hide_cue_ = false;
    bool dark_ = false;
    QString status_;
    QString last_collect_;
    std::function<void()> about_;
};

}  // namespace murvale::app
