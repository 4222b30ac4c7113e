/*
 * Runs the settings window: builds it on demand, fills it from the live settings, saves one field
 * at a time and releases it after closing. A save copies the live settings, changes one field and
 * sends the copy through send_settings; a timer then polls for the reply. On success the answer
 * replaces the live settings and the field's side effects run; on failure the controls go back to
 * the live values. Fields changed during a save wait in pending_ and follow one by one. Most
 * service callbacks may be empty and are checked before use. Callbacks that can run late hold weak
 * pointers, because the window may be gone by then.
 */
#include "settings/settings_controller.h"

#include "murvale/core/shell_helpers.h"
#include "murvale/core/text.h"
#include "murvale/core/version.h"
#include "services/ui_state.h"
#include "ui/repaint_hook.h"

#include <QUrl>
#include <QWindow>

namespace murvale::app {

namespace {

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// The hotkey parts of the window, as the hotkey check and the key capture see them.
class ViewHotkeyEditor final : public HotkeyEditor {
public:
    explicit ViewHotkeyEditor(SettingsView* view) : view_(view) {}
    QString hotkey_text() const override { return view_ ? view_->hotkey_text() : QString(); }
    void set_hotkey_text(const QString& t) override {
        if (view_) view_->set_hotkey_text(t);
    }
    void set_hotkey_status(const QString& t) override {
        if (view_) view_->set_hotkey_status(t);
    }
    void set_hotkey_error(const QString& t) override {
        if (view_) view_->set_error_text(t);
    }
    bool capturing() const override { return view_ && view_->hotkey_recording(); }
    void set_capturing(bool on) override {
        if (view_) view_->set_hotkey_recording(on);
    }

private:
    // Tracks the window without owning it: once it is gone, reads give neutral values and writes
    // do nothing.
    QPointer<SettingsView> view_;
};

// The open window as the shell's quit, restart and scroll jobs see it.
class ViewShellBridge final : public SettingsShellView {
public:
    explicit ViewShellBridge(SettingsView* view) : view_(view) {}
    bool saving() const override { return view_ && view_->saving(); }
    void invoke_save_changed_setting(std::uint32_t index) override {
        if (view_) view_->invoke_save_setting(static_cast<int>(index));
    }
    bool update_available() const override { return view_ && view_->update_available(); }
    double content_height() const override { return view_ ? view_->content_height() : 0; }
    double visible_height() const override { return view_ ? view_->visible_height() : 0; }
    double update_section_top() const override { return view_ ? view_->update_section_top() : 0; }
    void set_vertical_offset(double offset) override {
        if (view_) view_->set_scroll_position(offset);
    }

private:
    QPointer<SettingsView> view_;
};

}  // namespace

std::string_view theme_toast(ThemeMode mode) {
    switch (mode) {
        case ThemeMode::light: return "已切换为浅色";
        case ThemeMode::dark: return "已切换为深色";
        case ThemeMode::system: break;
    }
    // Stands after the switch so that a value outside the three modes also gets a text.
    return "已切换为跟随系统";
}

SettingsController::SettingsController(SettingsServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {
    // Live settings and the probe get fallbacks here, and the rest of the class uses both without
    // a null check.
    if (!services_.live) services_.live = std::make_shared<AppSettings>();
    if (!services_.probe) services_.probe = system_hotkey_probe();
    poll_.setInterval(kSettingsPollMs);
    connect(&poll_, &QTimer::timeout, this, [this] { finish_settings_save(); });
}

SettingsController::~SettingsController() { release_window(); }

// The bridge is handed out only while a window exists, so callers see null, not a bridge to
// nothing.
SettingsShellView* SettingsController::shell_view() const { return window_ ? shell_view_.get() : nullptr; }

void SettingsController::open_settings_window() {
    // A window closed a moment ago goes now: the next opening is a fresh one.
    if (release_pending_) release_window();
    bool built = false;
    if (!window_) {
        build_window();
        if (!window_) return;
        built = true;
    }
    // During a save the controls hold choices that are not in the live settings yet, and a refill
    // would overwrite them.
    if (!window_->saving()) refill(*window_);
    if (services_.fill_update_panel) services_.fill_update_panel(*window_);
    // Fitting comes after showing, since the native window may not exist before that. Only a new
    // window is centred.
    if (window_->show_window().ok()) place(built, 0);
    if (services_.bring_to_front) services_.bring_to_front(window_->toolkit_window());
}

void SettingsController::build_window() {
    if (!services_.make_window) return;
    auto made = services_.make_window();
    // Covers both a failed build and a success that carries a null window; either way window_
    // stays empty and the caller stops.
    if (!made || !*made) return;
    window_ = std::move(*made);
    pending_.clear();
    // The editor has to exist before wire runs, because the key capture filter made there keeps a
    // plain pointer to it.
    editor_ = std::make_unique<ViewHotkeyEditor>(window_.get());
    shell_view_ = std::make_unique<ViewShellBridge>(window_.get());
    wire(*window_);
}

void SettingsController::wire(SettingsView& window) {
    QPointer<SettingsView> weak(&window);
    if (services_.register_theme_hook) {
        services_.register_theme_hook([weak](bool dark) {
            // The hook answers false once the window is gone and true while it could still apply
            // the theme.
            if (!weak) return false;
            weak->set_theme_dark(dark);
            return true;
        });
    }
    window.on_check_hotkey([this] { check_hotkey(); });
    if (QWindow* toolkit = window.toolkit_window()) {
        install_repaint_hook(toolkit);
        auto filter = std::make_unique<HotkeyCaptureFilter>(editor_.get(), services_.live, services_.probe);
        toolkit->installEventFilter(filter.get());
        // Kept as a member because installEventFilter does not take ownership of the filter.
        capture_ = std::move(filter);
    }
    window.on_open_integration([this, weak] {
        if (!weak || weak->saving()) return;
        if (!services_.show_integration_window) return;
        Status opened = services_.show_integration_window();
        // The window is checked again because the service call may have closed it before the error
        // is written.
        if (!opened && weak)
            weak->set_error_text(qs(kIntegrationFailedPrefix) + qs(friendly_error_text(opened.message())));
    });
    window.set_app_version(qs(kProgramVersion));
    window.on_open_about([this] {
        if (services_.open_about) services_.open_about();
    });
    window.on_open_account([this, weak] {
        if (!services_.open_account) return;
        Status opened = services_.open_account();
        if (!opened && weak) weak->set_error_text(qs(opened.message()));
    });
    window.on_check_update([this] {
        if (services_.check_update) services_.check_update();
    });
    // Only the toast is shown here; this handler does no copying itself.
    window.on_copy_update_command([this] { pulse_toast(qs(kCopiedCommandToast)); });
    window.on_open_download_page([this, weak] {
        if (!weak) return;
        const QString address = weak->update_download_url();
        const QUrl url(address, QUrl::StrictMode);
        // Only a well-formed https address with a host leaves the program.
        if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
            weak->set_error_text(qs(kHttpsOnly));
            return;
        }
        if (!services_.open_link) return;
        Status opened = services_.open_link(address.toStdString());
        if (!opened && weak) weak->set_error_text(qs(opened.message()));
    });
    window.on_save_setting([this](int code) { save_setting(code); });
    window.on_close_requested([this] { close_requested(); });
}

void SettingsController::refill(SettingsView& window) {
    const AppSettings& live = *services_.live;
    window.set_hotkey_text(QString::fromStdString(live.hotkey));
    window.set_clear_on_hide(live.clear_on_hide);
    window.set_show_app_icons(live.show_app_icons);
    window.set_sound_enabled(live.sound_enabled);
    window.set_launcher_position_index(static_cast<int>(live.launcher_position));
    window.set_theme_index(static_cast<int>(live.theme));
    window.set_file_picker_index(static_cast<int>(live.file_picker));
    // The list works with positions, so the stored limit is turned into an index and not cast like
    // the enum fields above.
    window.set_max_results_index(max_results_index(live.max_results));
    window.set_account_entry_hidden(live.account_entry_hidden);
    window.set_auto_check_updates(live.auto_check_updates);
    if (services_.set_theme_mode) services_.set_theme_mode(live.theme);
    window.set_error_text({});
    window.set_hotkey_recording(false);
    // Comes last: it needs the hotkey text in place, and the check reports through the same error
    // text that was just cleared.
    window.invoke_check_hotkey();
}

void SettingsController::place(bool centre, int attempt) {
    if (!window_) return;
    QWindow* toolkit = window_->toolkit_window();
    if (!services_.fit_window || services_.fit_window(toolkit, centre)) return;
    // The native window is late: try again on later turns, at most ten times.
    if (attempt + 1 > kSettingsFitRetries) return;
    QPointer<SettingsView> weak(window_.get());
    QTimer::singleShot(0, this, [this, weak, centre, attempt] {
        // A window closed and rebuilt since the timer was set is not touched by the old window's
        // retries.
        if (weak && weak == window_.get()) place(centre, attempt + 1);
    });
}

void SettingsController::check_hotkey() {
    if (!window_ || !editor_) return;
    // The result goes through the editor into the window's status and error texts; nothing is
    // returned here.
    probe_hotkey(*editor_, *services_.live, services_.probe);
}

void SettingsController::save_setting(int code) {
    if (!window_ || code < 0) return;
    // Only one save runs at a time, as there is a single reply_ and a single saving_field_. The
    // code is kept for finish_settings_save to replay.
    if (window_->saving()) {
        // The hotkey is never queued: its button is pressed again after the save.
        pending_.record(static_cast<std::uint32_t>(code));
        return;
    }
    if (code >= static_cast<int>(kSettingFieldCount)) return;
    const auto field = static_cast<SettingField>(code);
    // Starts from the live settings and changes one field, so edits in other controls are not
    // saved along with it.
    AppSettings next = *services_.live;
    if (field == SettingField::hotkey) {
        // Recording ends and the check runs again so that the decision rests on the text as it is
        // now. The error text is how the check answers: anything in it stops the save.
        window_->set_hotkey_recording(false);
        window_->invoke_check_hotkey();
        if (!window_) return;
        const QString error = window_->error_text();
        if (!error.isEmpty()) {
            show_directly(qs(kHotkeyNotSaved), error);
            return;
        }
        next.hotkey = window_->hotkey_text().trimmed().toStdString();
    } else {
        take_field_from_window(*window_, field, next);
    }
    // A missing service is turned into the same error as a stopped desktop thread, so both take
    // the failure path below.
    Result<ReplyReceiver<DesktopReply>> sent =
        services_.send_settings ? services_.send_settings(next) : make_error(std::string(kDesktopThreadGone));
    if (!sent) {
        // The controls keep what the user chose; nothing was sent.
        show_directly(qs(kSettingsNotSaved), qs(friendly_error_text(sent.message())));
        return;
    }
    window_->set_saving(true);
    window_->set_notice_title({});
    reply_.emplace(std::move(*sent));
    // Remembered until the answer arrives, when it selects the side effects and the toast.
    saving_field_ = field;
    poll_.start();
}

void SettingsController::finish_settings_save() {
    if (!reply_) {
        poll_.stop();
        return;
    }
    std::optional<DesktopReply> answer;
    const ReplyPoll state = reply_->poll(answer);
    if (state == ReplyPoll::pending) return;
    // A lost connection or an empty answer becomes an ordinary error, so the code below has one
    // failure path to handle.
    if (state == ReplyPoll::disconnected || !answer) answer.emplace(make_error(std::string(kDesktopThreadGone)));
    poll_.stop();
    reply_.reset();
    if (!window_) return;
    // Cleared before a queued field is replayed, since save_setting would otherwise just queue it
    // again.
    window_->set_saving(false);
    if (!answer->ok()) {
        // The queue goes too: a queued code takes its value from the control when replayed, and
        // the next line puts the controls back to the old values.
        pending_.clear();
        put_controls_back(*window_, *services_.live);
        show_directly(qs(kSettingsNotSaved), qs(friendly_error_text(answer->message())) + qs(kOldSettingsKept));
        return;
    }
    AppSettings saved = std::move(**answer);
    // A copy, taken before the live settings are overwritten; apply_saved_field compares against
    // it.
    const AppSettings before = *services_.live;
    // An update check may have recorded a later time while this save was on its way.
    if (before.last_update_check_ms &&
        (!saved.last_update_check_ms || *saved.last_update_check_ms < *before.last_update_check_ms)) {
        // The later time wins: with 2000 live and 1500 or nothing in the answer, 2000 is kept;
        // with 2500 in the answer, that stays.
        saved.last_update_check_ms = before.last_update_check_ms;
    }
    *services_.live = saved;
    if (services_.publish_flags) services_.publish_flags(saved);
    apply_saved_field(saving_field_, before);
    // The service callbacks just run may have closed the window, so it is checked before the
    // controls are used again.
    if (!window_) return;
    window_->set_notice_title({});
    window_->set_error_text({});
    pulse_toast(saving_field_ == SettingField::theme ? qs(theme_toast(saved.theme)) : qs(kSavedToast));
    // One queued code is taken per finished save; the rest wait until that save succeeds. It
    // starts on the next turn, after this function has returned, and is dropped if the window has
    // gone.
    if (auto next = pending_.take_lowest()) {
        QPointer<SettingsView> weak(window_.get());
        QTimer::singleShot(0, this, [weak, code = static_cast<int>(*next)] {
            if (weak) weak->invoke_save_setting(code);
        });
    }
}

void SettingsController::apply_saved_field(SettingField field, const AppSettings& before) {
    const AppSettings& now = *services_.live;
    switch (field) {
        case SettingField::theme:
            if (services_.set_theme_mode) services_.set_theme_mode(now.theme);
            break;
        case SettingField::show_app_icons:
            // The icon worker is started only on the change from off to on; the lists are
            // refreshed in both directions.
            if (!before.show_app_icons && now.show_app_icons && services_.start_icon_worker)
                (void)services_.start_icon_worker();
            if (services_.refresh_launcher_results) services_.refresh_launcher_results();
            if (services_.refresh_manager_rows) services_.refresh_manager_rows();
            break;
        case SettingField::hotkey:
            if (services_.set_launcher_status)
                services_.set_launcher_status(QStringLiteral("热键：") + QString::fromStdString(now.hotkey));
            break;
        case SettingField::max_results:
            if (services_.refresh_launcher_results) services_.refresh_launcher_results();
            break;
        case SettingField::account_entry_hidden:
            if (services_.refresh_status_line) services_.refresh_status_line();
            break;
        // These fields need nothing beyond the updated live settings and the published flags. They
        // are listed without a default so that a compiler can warn when a new field is left out.
        case SettingField::launcher_position:
        case SettingField::clear_on_hide:
        case SettingField::sound_enabled:
        case SettingField::file_picker:
        case SettingField::auto_check_updates: break;
    }
}

void SettingsController::show_directly(const QString& title, const QString& message) {
    if (!window_) return;
    window_->set_notice_title(title);
    window_->set_notice_message(message);
    // Raised last, once title and message are in place; it changes even when the same notice is
    // shown twice in a row.
    window_->set_notice_serial(window_->notice_serial() + 1);
}

void SettingsController::pulse_toast(const QString& text) {
    if (!window_) return;
    // Off first, so that a toast already showing shows again.
    window_->set_toast_visible(false);
    window_->set_toast_text(text);
    window_->set_toast_visible(true);
}

void SettingsController::close_requested() {
    // Closing is ignored during a save, because releasing the window also drops the reply and the
    // answer would not reach the live settings.
    if (!window_ || window_->saving()) return;
    (void)window_->hide_window();
    release_pending_ = true;
    QPointer<SettingsView> weak(window_.get());
    // The release waits a turn because this runs inside the window's own callback. If
    // open_settings_window has already released the window, the flag or the pointer no longer
    // matches and nothing happens.
    QTimer::singleShot(0, this, [this, weak] {
        if (weak && weak == window_.get() && release_pending_) release_window();
    });
}

void SettingsController::release_window() {
    release_pending_ = false;
    poll_.stop();
    reply_.reset();
    // The order matters: the capture filter points to the editor and goes first, and both adapters
    // go before the window they serve.
    capture_.reset();
    shell_view_.reset();
    editor_.reset();
    window_.reset();
    // Queued codes refer to the controls of the window just released and must not be replayed
    // against a new one.
    pending_.clear();
}

}  // namespace murvale::app
