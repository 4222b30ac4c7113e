#include "shell/window_launcher_link.h"

#include "shell/desktop_events.h"
#include "shell/sound_cues.h"
#include "shell/theme.h"

#include <QCoreApplication>
#include <QVariant>

namespace murvale::app {

WindowLauncherLink::WindowLauncherLink(QWindow* window, SharedSettings settings, QObject* parent)
    : LauncherLink(parent), window_(window), settings_(std::move(settings)) {}

void WindowLauncherLink::set_status_text(const QString& text) {
    status_ = text;
    if (window_) window_->setProperty("statusText", text);
}

void WindowLauncherLink::set_theme_dark(bool dark) {
    dark_ = dark;
    if (window_) window_->setProperty("dark", dark);
}

void WindowLauncherLink::request_show() {
    if (!window_) return;
    if (settings_) set_theme_mode(settings_->theme);
    const bool was_shown = is_shown();
    window_->show();
    bring_window_to_front(window_);
    if (!was_shown && is_shown()) play_sound_cue(SoundCue::Show, settings_ && settings_->sound_enabled);
}

void WindowLauncherLink::request_hide() {
    const bool cue = hide_cue_;
    hide_cue_ = false;
    if (!window_) return;
    const bool was_shown = is_shown();
    window_->hide();
    if (cue && was_shown && !is_shown()) play_sound_cue(SoundCue::Hide, settings_ && settings_->sound_enabled);
}

void WindowLauncherLink::request_about() {
    if (about_) about_();
}

void WindowLauncherLink::request_quit() { QCoreApplication::quit(); }

void WindowLauncherLink::request_collect(const QString& list) {
    // The Send To intake takes these over once the real launcher is wired in.
    last_collect_ = list;
}

}  // namespace murvale::app
