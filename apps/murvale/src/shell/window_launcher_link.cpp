/*
 * Drives a plain QWindow as the launcher: show, hide and quit requests act on it, and values from
 * the shell are mirrored into its properties. The window is held weakly, so a value such as the
 * status text is still kept for its getter when the window is gone. When a position memory is set,
 * it places the window on showing and notes where it stood on hiding and quitting.
 */
#include "shell/window_launcher_link.h"

#include "shell/desktop_events.h"
#include "shell/position_memory.h"
#include "shell/sound_cues.h"
#include "shell/theme.h"
#include "startup/deferred_jobs.h"
#include "startup/placement.h"
#include "startup/ui_state.h"
#include "ui/window_theme.h"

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
    if (window_) set_launcher_window_theme(*window_, dark);
}

void WindowLauncherLink::set_list_height_limit(double logical_pixels) {
    list_height_limit_ = logical_pixels;
    if (window_) window_->setProperty("listHeightLimit", logical_pixels);
}

void WindowLauncherLink::set_ime_composing(bool composing) {
    if (window_) window_->setProperty("imeComposing", composing);
}

void WindowLauncherLink::set_elevated_notice_visible(bool visible) {
    elevated_notice_ = visible;
    if (window_) window_->setProperty("elevatedNoticeVisible", visible);
}

void WindowLauncherLink::set_elevated_notice_actions(std::function<void()> restart, std::function<void()> dismiss) {
    restart_ = std::move(restart);
    dismiss_ = std::move(dismiss);
}

void WindowLauncherLink::request_show() {
    if (!window_) return;
    if (settings_) set_theme_mode(settings_->theme);
    // Read before showing, so the cue sounds only on a change from hidden to shown; a repeated
    // request just brings the window forward.
    const bool was_shown = is_shown();
    if (memory_ && settings_) show_launcher_placed(*this, *settings_, *memory_);
    else window_->show();
    if (!is_shown()) return;
    bring_window_to_front(window_);
    if (!was_shown && is_shown()) play_sound_cue(SoundCue::Show, settings_ && settings_->sound_enabled);
}

void WindowLauncherLink::request_hide() {
    const bool cue = hide_cue_;
    // The cue flag counts for one hide request. It is cleared before the window check, so a
    // request without a window does not leave it set for a later one.
    hide_cue_ = false;
    if (!window_) return;
    const bool was_shown = is_shown();
    if (memory_) remember_launcher_position(*memory_, this);
    window_->hide();
    const bool hidden = !is_shown();
    // The placement ends only once the window is really hidden; one that stayed visible keeps it.
    if (hidden && memory_) end_launcher_placement(*memory_);
    if (cue && was_shown && hidden) play_sound_cue(SoundCue::Hide, settings_ && settings_->sound_enabled);
}

void WindowLauncherLink::request_about() {
    if (about_) about_();
}

void WindowLauncherLink::request_quit() {
    ManagerShellView* manager = current_manager_view();
    // An open file dialog is checked first, and only this guard schedules a retry. The two below
    // just refuse, and the user has to ask again.
    if (dialog_helper_running().load()) {
        const QString waiting = QStringLiteral("系统文件窗口还没关闭。请先关闭文件选择窗口，Murvale 会随后退出。");
        if (manager) manager->set_status_text(waiting);
        // A busy manager shows the message alone; with an idle one, or none, the launcher is
        // brought up to show it too.
        if (!manager || !manager->busy()) {
            request_show();
            set_status_text(waiting);
        }
        schedule_retry_quit_after_dialog(this);
        return;
    }
    if (ReviewFlow* review = review_flow(); review && review->commit_in_progress()) {
        set_status_text(QStringLiteral("数据库写入正在完成；请等候提交结果，不能直接中止。"));
        return;
    }
    if (manager && (manager->busy() || manager->has_unsaved_changes())) {
        const QString text = QStringLiteral("请先保存或处理未保存的修改，再退出 Murvale。");
        manager->set_status_text(text);
        set_status_text(text);
        return;
    }
    if (memory_) remember_launcher_position(*memory_, this);
    QCoreApplication::quit();
}

void WindowLauncherLink::request_collect(const QString& list) {
    // Kept even when no handler is set, so last_collect() still reports the request.
    last_collect_ = list;
    if (collect_) collect_(list);
}

}  // namespace murvale::app
