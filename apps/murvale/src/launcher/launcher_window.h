#pragma once
// The launcher window as the application sees it. The window itself is LauncherWindow.qml; this
// adapter is the only way in: one getter and one setter per property, one installer (on_...) and
// one invoker (invoke_...) per callback, and the window functions its key handling uses.
//
// - Setters change nothing when the value is already there, so nothing re-evaluates.
// - Installing a handler replaces the previous one; a callback without a handler does nothing.
// - Handlers run on the UI thread inside the event that raised them. Everything here is UI-thread
//   only; worker threads post a closure and write properties from there.
// - The adapter is also the shell's LauncherLink (show, hide, status line, theme, tray requests):
//   its show and hide raise show_launcher and hide_launcher, whose handlers place the window.

#include "launcher/launcher_menu.h"
#include "murvale/core/result.h"
#include "services/launcher_row.h"
#include "shell/launcher_link.h"

#include <QtCore/QMetaProperty>
#include <QtCore/QPointF>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <functional>
#include <memory>
#include <optional>

class QQmlEngine;
class QQuickItem;
class QQuickWindow;

namespace murvale::app {

class LauncherWindow final : public LauncherLink {
    Q_OBJECT

public:
    ~LauncherWindow() override;

    // The toolkit window as a QQuickWindow. Never null while the adapter exists.
    QQuickWindow* quick_window() const;

    // --- properties the application writes and reads ---------------------------------------

    // No model (the default) and an empty model both count as no rows.
    const LauncherRowModel* results() const { return results_.data(); }
    void set_results(QList<LauncherRow> rows);  // always a new model
    void clear_results();                       // back to no model
    int result_count() const;
    std::optional<LauncherRow> result_row(int index) const;

    int selected_index() const;
    void set_selected_index(int value);
    qreal list_viewport_y() const;
    void set_list_viewport_y(qreal value);
    QString status_text() const;
    void set_status_text(const QString& value) override;  // also clears the details
    // What the status line's sentence leaves out (an error code): its tooltip and accessible
    // description. Set it after the text.
    QString status_details() const;
    void set_status_details(const QString& value);
    bool library_empty() const;
    void set_library_empty(bool value);
    bool all_disabled() const;
    void set_all_disabled(bool value);
    bool launching() const;
    void set_launching(bool value);
    bool show_elevated_warning() const;
    void set_show_elevated_warning(bool value);
    const LauncherRow& failed_row() const { return failed_row_; }
    void set_failed_row(const LauncherRow& value);
    QString info_title() const;
    void set_info_title(const QString& value);
    QString info_details() const;
    void set_info_details(const QString& value);
    bool info_details_open() const;
    void set_info_details_open(bool value);
    int info_serial() const;
    void set_info_serial(int value);
    bool extra_args_open() const;
    void set_extra_args_open(bool value);
    bool play_hide_cue() const;
    void set_play_hide_cue(bool value);
    bool input_suspended() const;
    void set_input_suspended(bool value);

    const LauncherMenuModel* menu_entries() const { return menu_entries_.data(); }
    void set_menu_entries(QList<LauncherMenuEntry> entries);  // always a new model
    void clear_menu_entries();
    bool menu_open() const;
    void set_menu_open(bool value);
    int menu_row() const;
    void set_menu_row(int value);
    qreal menu_left() const;
    void set_menu_left(qreal value);
    qreal menu_anchor_top() const;
    void set_menu_anchor_top(qreal value);
    qreal menu_anchor_bottom() const;
    void set_menu_anchor_bottom(qreal value);
    qreal menu_height() const;
    void set_menu_height(qreal value);
    bool menu_from_keyboard() const;
    void set_menu_from_keyboard(bool value);
    int menu_focus_index() const;
    void set_menu_focus_index(int value);

    qreal max_window_height() const;
    void set_max_window_height(qreal value);
    QString query() const;
    void set_query(const QString& value);  // not an edit: query_changed is not raised
    QString extra_args_text() const;
    void set_extra_args_text(const QString& value);
    QString clipboard_text() const;
    void set_clipboard_text(const QString& value);

    // --- computed by the window (read only) --------------------------------------------------
    qreal window_width() const;          // 680, logical
    qreal window_target_height() const;  // the height the window should have now
    qreal list_preferred_height() const;
    qreal content_height() const;
    qreal content_height_without_list() const;
    qreal menu_overflow_height() const;
    qreal body_max_height() const;
    qreal body_min_height() const;
    qreal list_viewport_height() const;
    bool can_launch() const;
    bool launch_with_args_hover() const;
    bool launch_with_args_pressed() const;
    int status_tone() const;  // ToneKind: 1 information, 4 danger
    QString count_text() const;
    QPointF list_origin() const;  // window position of the result list area
    // An input-method composition is in progress in the search box or the extra-arguments box
    // (as the window sees it, or as the shell's input filter last reported it).
    bool ime_composing() const;

    // --- callbacks the application handles ---------------------------------------------------
    MURVALE_VIEW_CALLBACK(launch_row, void(int row))
    MURVALE_VIEW_CALLBACK(launch_row_as_admin, void(int row))
    MURVALE_VIEW_CALLBACK(open_terminal_row, void(int row))
    MURVALE_VIEW_CALLBACK(locate_row, void(int row))
    MURVALE_VIEW_CALLBACK(copy_row, void(int row))
    MURVALE_VIEW_CALLBACK(edit_row, void(int row))
    MURVALE_VIEW_CALLBACK(open_menu, void(int row, qreal x, qreal anchor_top, qreal anchor_bottom, bool align_right))
    MURVALE_VIEW_CALLBACK(menu_action, void(const QString& action, int row))
    MURVALE_VIEW_CALLBACK(open_extra_args, void())
    MURVALE_VIEW_CALLBACK(query_changed, void(const QString& query))
    MURVALE_VIEW_CALLBACK(create_from_query, void())
    MURVALE_VIEW_CALLBACK(edit_failed_command, void())
    MURVALE_VIEW_CALLBACK(open_manager, void())
    MURVALE_VIEW_CALLBACK(open_settings, void())
    MURVALE_VIEW_CALLBACK(open_about, void())
    MURVALE_VIEW_CALLBACK(import_commands, void())
    MURVALE_VIEW_CALLBACK(discover_apps, void())
    MURVALE_VIEW_CALLBACK(add_system_commands, void())
    MURVALE_VIEW_CALLBACK(show_launcher, void())
    MURVALE_VIEW_CALLBACK(hide_launcher, void())
    MURVALE_VIEW_CALLBACK(resize_to_content, void())
    MURVALE_VIEW_CALLBACK(drag_window, void())
    MURVALE_VIEW_CALLBACK(request_quit, void())
    MURVALE_VIEW_CALLBACK(collect_handover, void(const QString& payload))
    MURVALE_VIEW_CALLBACK(dismiss_elevated_notice, void())
    MURVALE_VIEW_CALLBACK(restart_normal_rights, void())

    // --- callbacks the window handles itself (what a click or an accessibility action does) --
    void invoke_manage_clicked();       // -> manage_requested -> open_manager
    void invoke_manage_requested();
    void invoke_settings_clicked();     // -> settings_requested -> open_settings
    void invoke_settings_requested();
    void invoke_drag_handle_pressed();  // -> drag_window
    void invoke_accept_input();         // -> launch_selected while can_launch
    void invoke_launch_selected();      // -> launch_row(selected_index)

    // --- window functions ----------------------------------------------------------------------
    void scroll_to_selected();
    void move_selection(int delta);
    void move_menu_focus(int delta);
    void activate_menu_entry(int index);
    // The key routing steps, for a key code and its modifiers; true when the key was taken.
    bool handle_shortcut_key(int key, Qt::KeyboardModifiers modifiers);
    bool handle_menu_key(int key, Qt::KeyboardModifiers modifiers);
    // Keyboard focus into the search box / the extra-arguments box. Works on a hidden window too:
    // the box then has the focus as soon as the window becomes active.
    void focus_input();
    void focus_extra_args();
    // Selects the whole clipboard_text in the invisible clipboard input and copies it to the
    // system clipboard through that input.
    void copy_clipboard_selection();

    // --- LauncherLink --------------------------------------------------------------------------
    QWindow* toolkit_window() const override;
    bool is_shown() const override;
    void set_hide_cue(bool value) override { set_play_hide_cue(value); }
    void set_theme_dark(bool dark) override;
    Status show_window() override;
    Status hide_window() override;
    void request_manager() override { invoke_open_manager(); }
    void request_about() override { invoke_open_about(); }
    void request_quit() override { invoke_request_quit(); }
    void request_settings() override { invoke_open_settings(); }
    void request_collect(const QString& list) override { invoke_collect_handover(list); }
    double preferred_width() const override { return window_width(); }
    double preferred_height() const override { return window_target_height(); }
    // The placement's height limit (work area / scale - 24, at least 240) is max_window_height.
    void set_list_height_limit(double logical_pixels) override { set_max_window_height(logical_pixels); }
    void set_ime_composing(bool composing) override { ime_reported_ = composing; }
    void set_elevated_notice_visible(bool visible) override { set_show_elevated_warning(visible); }
    void set_elevated_notice_actions(std::function<void()> restart, std::function<void()> dismiss) override {
        on_restart_normal_rights(std::move(restart));
        on_dismiss_elevated_notice(std::move(dismiss));
    }

    // The QML root, for tests and for parts that need to find an element by its id.
    QObject* root() const;

protected:
    // Keys that arrive while the window has no focus item yet (shown, but not yet made active by
    // the window system) go to the search box as if it had the focus.
    bool eventFilter(QObject* watched, QEvent* event) override;

private Q_SLOTS:
    // The window's signals, forwarded to the installed handlers.
    void window_launch_row(int row) { invoke_launch_row(row); }
    void window_launch_row_as_admin(int row) { invoke_launch_row_as_admin(row); }
    void window_open_terminal_row(int row) { invoke_open_terminal_row(row); }
    void window_locate_row(int row) { invoke_locate_row(row); }
    void window_copy_row(int row) { invoke_copy_row(row); }
    void window_edit_row(int row) { invoke_edit_row(row); }
    void window_open_menu(int row, double x, double top, double bottom, bool right) { invoke_open_menu(row, x, top, bottom, right); }
    void window_menu_action(const QString& action, int row) { invoke_menu_action(action, row); }
    void window_open_extra_args() { invoke_open_extra_args(); }
    void window_query_edited(const QString& query) { invoke_query_changed(query); }
    void window_create_from_query() { invoke_create_from_query(); }
    void window_edit_failed_command() { invoke_edit_failed_command(); }
    void window_open_manager() { invoke_open_manager(); }
    void window_open_settings() { invoke_open_settings(); }
    void window_import_commands() { invoke_import_commands(); }
    void window_discover_apps() { invoke_discover_apps(); }
    void window_add_system_commands() { invoke_add_system_commands(); }
    void window_hide_launcher() { invoke_hide_launcher(); }
    void window_resize_to_content() { invoke_resize_to_content(); }
    void window_drag_window() { invoke_drag_window(); }
    void window_dismiss_elevated_notice() { invoke_dismiss_elevated_notice(); }
    void window_restart_normal_rights() { invoke_restart_normal_rights(); }

private:
    friend Result<std::unique_ptr<LauncherWindow>> new_launcher_window(QQmlEngine& engine);
    explicit LauncherWindow(QObject* root);
    Status connect_signals();

    QVariant read(const char* name) const;
    void write(const char* name, const QVariant& value);
    bool invoke(const char* function, QVariant* result = nullptr, const QVariantList& args = {});

    QPointer<QObject> root_;
    QPointer<QQuickItem> search_text_input_;
    QPointer<QQuickItem> key_scope_;
    QPointer<LauncherRowModel> results_;
    // What the result list shows: the rows of `results_`, updated in place.
    LauncherRowModel* shown_rows_ = nullptr;
    QPointer<LauncherMenuModel> menu_entries_;
    LauncherRow failed_row_;
    bool ime_reported_ = false;  // what the shell's input filter last saw
};

// Builds the launcher window, hidden, with every property at its default, in `engine` (the engine
// every window of the program is built by, so that they share one Theme). Fails when there is no
// GUI application or the window cannot be created.
Result<std::unique_ptr<LauncherWindow>> new_launcher_window(QQmlEngine& engine);
// Loads and compiles the launcher's markup into `engine` without making a window, so that
// new_launcher_window on the same engine later only has to create it. Errors are left for
// new_launcher_window to report.
void prepare_launcher_window(QQmlEngine& engine);

// Raises query_changed(text), exactly as an edit of the search box does (the UI smoke test).
void launcher_window_probe(LauncherWindow& window, const QString& text);

// Tests that drive the real program read the window's "launcher." items from the file this names
// (ui/item_tree.h); unset, nothing is written.
inline constexpr const char* kLauncherTreeFileVariable = "MURVALE_LAUNCHER_TREE_FILE";

}  // namespace murvale::app
