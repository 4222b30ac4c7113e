#pragma once
// The settings window as its controller sees it. The window itself is SettingsWindow.qml; its
// adapter implements this interface, and the controller's tests implement it with a recording
// fake. The controller talks to the window through nothing else.
//
// - Properties: one getter and one setter each. A setter changes nothing (and emits nothing) when
//   the value is already there. Every property is UI-thread only.
// - Callbacks: one installer (on_...) and one invoker (invoke_...) each, kept in this base class so
//   that the adapter and the fake behave alike. The window's elements raise them through the
//   invokers; installing a handler replaces the previous one; a callback without a handler does
//   nothing. The controller itself invokes check_hotkey and save_setting.
// - Window operations: those of every view (WindowView). The toolkit window is the target of
//   placement, raising, the key capture filter and the repaint hook.
// - The notice rule (error text → notice), the toast countdown, the theme chooser copy and the
//   bound labels are the window's own; the controller only reads the bound labels.
//
// Setting codes of save_setting: 0 theme, 1 launcher position, 2 clear on hide, 3 sound,
// 4 app icons, 5 file picker, 6 hotkey, 7 result count, 8 account entry hidden, 9 automatic
// update check; 10 and above are ignored.

#include "murvale/core/result.h"
#include "ui/window_view.h"

#include <QtCore/QObject>
#include <QtCore/QString>

#include <functional>
#include <memory>

namespace murvale::app {

class SettingsView : public QObject, public WindowView {
    Q_OBJECT

public:
    using QObject::QObject;
    ~SettingsView() override = default;

    // --- the settings page's scrolling ---------------------------------------------------------

    // Heights in pixels of the page's content and of its visible area.
    virtual double content_height() const = 0;
    virtual double visible_height() const = 0;
    // The top of the update section (the about card's update rows) in page coordinates.
    virtual double update_section_top() const = 0;
    // The page's vertical scroll position: 0 shows the start of the page.
    virtual double scroll_position() const = 0;
    virtual void set_scroll_position(double value) = 0;

    // --- hotkey --------------------------------------------------------------------------------

    virtual QString hotkey_text() const = 0;  // e.g. "Alt+R"
    virtual void set_hotkey_text(const QString& value) = 0;
    virtual QString hotkey_status() const = 0;
    virtual void set_hotkey_status(const QString& value) = 0;
    virtual bool hotkey_recording() const = 0;
    virtual void set_hotkey_recording(bool value) = 0;
    virtual bool hotkey_edited() const = 0;  // the hotkey editor card is open
    virtual void set_hotkey_edited(bool value) = 0;
    // Bound in the window: "取消录入" / "重新录入" / "修改".
    virtual QString hotkey_button_text() const = 0;

    // --- option controls -----------------------------------------------------------------------

    virtual bool saving() const = 0;
    virtual void set_saving(bool value) = 0;
    virtual bool clear_on_hide() const = 0;
    virtual void set_clear_on_hide(bool value) = 0;
    virtual bool sound_enabled() const = 0;  // default true
    virtual void set_sound_enabled(bool value) = 0;
    virtual bool show_app_icons() const = 0;
    virtual void set_show_app_icons(bool value) = 0;
    virtual bool account_entry_hidden() const = 0;
    virtual void set_account_entry_hidden(bool value) = 0;
    virtual bool auto_check_updates() const = 0;
    virtual void set_auto_check_updates(bool value) = 0;
    virtual int launcher_position_index() const = 0;  // 0 center_active, 1 center_primary, 2 remember
    virtual void set_launcher_position_index(int value) = 0;
    virtual int max_results_index() const = 0;  // into 5, 8, 12, 20, 30, 50; default 1
    virtual void set_max_results_index(int value) = 0;
    virtual int file_picker_index() const = 0;  // 0 built in, 1 system dialog
    virtual void set_file_picker_index(int value) = 0;
    virtual int theme_index() const = 0;  // 0 system, 1 light, 2 dark
    virtual void set_theme_index(int value) = 0;

    // --- error, notice, toast ------------------------------------------------------------------

    virtual QString error_text() const = 0;  // a non-empty change raises the notice "操作未完成"
    virtual void set_error_text(const QString& value) = 0;
    virtual QString notice_title() const = 0;  // empty: no notice
    virtual void set_notice_title(const QString& value) = 0;
    virtual QString notice_message() const = 0;
    virtual void set_notice_message(const QString& value) = 0;
    virtual int notice_serial() const = 0;  // every increase is a new notice
    virtual void set_notice_serial(int value) = 0;
    virtual bool toast_visible() const = 0;
    virtual void set_toast_visible(bool value) = 0;
    virtual QString toast_text() const = 0;
    virtual void set_toast_text(const QString& value) = 0;

    // --- version and update check --------------------------------------------------------------

    virtual QString app_version() const = 0;  // "0.5.0"
    virtual void set_app_version(const QString& value) = 0;
    virtual QString version_text() const = 0;  // bound in the window: "版本 " + app_version
    virtual bool update_available() const = 0;
    virtual void set_update_available(bool value) = 0;
    virtual bool update_checking() const = 0;
    virtual void set_update_checking(bool value) = 0;
    virtual QString update_button_text() const = 0;  // bound in the window: "检查中…" / "检查更新"
    virtual QString update_status_text() const = 0;
    virtual void set_update_status_text(const QString& value) = 0;
    virtual QString update_version() const = 0;
    virtual void set_update_version(const QString& value) = 0;
    virtual QString update_detail() const = 0;
    virtual void set_update_detail(const QString& value) = 0;
    virtual QString update_download_url() const = 0;
    virtual void set_update_download_url(const QString& value) = 0;
    virtual QString update_command() const = 0;
    virtual void set_update_command(const QString& value) = 0;

    // --- repainting ----------------------------------------------------------------------------

    virtual int repaint_serial() const = 0;  // each increase repaints the window
    virtual void set_repaint_serial(int value) = 0;

    // --- callbacks -----------------------------------------------------------------------------

    // An option control changed its value, or the hotkey editor's "保存热键" (code 6).
    MURVALE_VIEW_CALLBACK(save_setting, void(int code))
    // The hotkey field was edited; the controller also invokes it after loading.
    MURVALE_VIEW_CALLBACK(check_hotkey, void())
    MURVALE_VIEW_CALLBACK(open_about, void())
    MURVALE_VIEW_CALLBACK(check_update, void())
    // Raised after the update panel has put the command on the clipboard itself.
    MURVALE_VIEW_CALLBACK(copy_update_command, void())
    MURVALE_VIEW_CALLBACK(open_account, void())
    MURVALE_VIEW_CALLBACK(open_download_page, void())
    MURVALE_VIEW_CALLBACK(open_integration, void())
    // No element raises it: the adapter raises it for the toolkit window's close request, which
    // it refuses itself (the controller decides whether to hide).
    MURVALE_VIEW_CALLBACK(close_requested, void())
};

// Builds a new settings window, hidden, with every property at its initial value; the toolkit's
// error when it cannot. The composition root installs the one that builds SettingsWindow.qml.
using SettingsViewFactory = std::function<Result<std::unique_ptr<SettingsView>>()>;

}  // namespace murvale::app
