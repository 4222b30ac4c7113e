#pragma once
// The launcher window as the application sees it. The window itself is LauncherWindow.qml; this
// adapter is the only way in: one getter and one setter per property, one installer (on_...) and
// one invoker (invoke_...) per callback, and the window functions its key handling uses.
//
// - Setters change nothing when the value is already there, so nothing re-evaluates.
// - Installing a handler replaces the previous one; a callback without a handler does nothing.
// - Handlers run on the UI thread inside the event that raised them. Everything here is UI-thread
//   only; worker threads post a closure and write properties from there.
// - The adapter is also the shell's LauncherLink (show, hide, status line, theme, tray requests).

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

    // The toolkit window (a QQuickWindow). Never null while the adapter exists.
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
    using RowHandler = std::function<void(int row)>;
    using Handler = std::function<void()>;
    using TextHandler = std::function<void(const QString&)>;
    using OpenMenuHandler = std::function<void(int row, qreal x, qreal anchor_top, qreal anchor_bottom, bool align_right)>;
    using MenuActionHandler = std::function<void(const QString& action, int row)>;

    void on_launch_row(RowHandler h) { launch_row_ = std::move(h); }
    void invoke_launch_row(int row) { call(launch_row_, row); }
    void on_launch_row_as_admin(RowHandler h) { launch_row_as_admin_ = std::move(h); }
    void invoke_launch_row_as_admin(int row) { call(launch_row_as_admin_, row); }
    void on_open_terminal_row(RowHandler h) { open_terminal_row_ = std::move(h); }
    void invoke_open_terminal_row(int row) { call(open_terminal_row_, row); }
    void on_locate_row(RowHandler h) { locate_row_ = std::move(h); }
    void invoke_locate_row(int row) { call(locate_row_, row); }
    void on_copy_row(RowHandler h) { copy_row_ = std::move(h); }
    void invoke_copy_row(int row) { call(copy_row_, row); }
    void on_edit_row(RowHandler h) { edit_row_ = std::move(h); }
    void invoke_edit_row(int row) { call(edit_row_, row); }
    void on_open_menu(OpenMenuHandler h) { open_menu_ = std::move(h); }
    void invoke_open_menu(int row, qreal x, qreal anchor_top, qreal anchor_bottom, bool align_right) {
        call(open_menu_, row, x, anchor_top, anchor_bottom, align_right);
    }
    void on_menu_action(MenuActionHandler h) { menu_action_ = std::move(h); }
    void invoke_menu_action(const QString& action, int row) { call(menu_action_, action, row); }
    void on_open_extra_args(Handler h) { open_extra_args_ = std::move(h); }
    void invoke_open_extra_args() { call(open_extra_args_); }
    void on_query_changed(TextHandler h) { query_changed_ = std::move(h); }
    void invoke_query_changed(const QString& query) { call(query_changed_, query); }
    void on_create_from_query(Handler h) { create_from_query_ = std::move(h); }
    void invoke_create_from_query() { call(create_from_query_); }
    void on_edit_failed_command(Handler h) { edit_failed_command_ = std::move(h); }
    void invoke_edit_failed_command() { call(edit_failed_command_); }
    void on_open_manager(Handler h) { open_manager_ = std::move(h); }
    void invoke_open_manager() { call(open_manager_); }
    void on_open_settings(Handler h) { open_settings_ = std::move(h); }
    void invoke_open_settings() { call(open_settings_); }
    void on_open_about(Handler h) { open_about_ = std::move(h); }
    void invoke_open_about() { call(open_about_); }
    void on_import_commands(Handler h) { import_commands_ = std::move(h); }
    void invoke_import_commands() { call(import_commands_); }
    void on_discover_apps(Handler h) { discover_apps_ = std::move(h); }
    void invoke_discover_apps() { call(discover_apps_); }
    void on_add_system_commands(Handler h) { add_system_commands_ = std::move(h); }
    void invoke_add_system_commands() { call(add_system_commands_); }
    void on_show_launcher(Handler h) { show_launcher_ = std::move(h); }
    void invoke_show_launcher() { call(show_launcher_); }
    void on_hide_launcher(Handler h) { hide_launcher_ = std::move(h); }
    void invoke_hide_launcher() { call(hide_launcher_); }
    void on_resize_to_content(Handler h) { resize_to_content_ = std::move(h); }
    void invoke_resize_to_content() { call(resize_to_content_); }
    void on_drag_window(Handler h) { drag_window_ = std::move(h); }
    void invoke_drag_window() { call(drag_window_); }
    void on_request_quit(Handler h) { request_quit_ = std::move(h); }
    void invoke_request_quit() { call(request_quit_); }
    void on_collect_handover(TextHandler h) { collect_handover_ = std::move(h); }
    void invoke_collect_handover(const QString& payload) { call(collect_handover_, payload); }
    void on_dismiss_elevated_notice(Handler h) { dismiss_elevated_notice_ = std::move(h); }
    void invoke_dismiss_elevated_notice() { call(dismiss_elevated_notice_); }
    void on_restart_normal_rights(Handler h) { restart_normal_rights_ = std::move(h); }
    void invoke_restart_normal_rights() { call(restart_normal_rights_); }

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
    QWindow* native_window() const override;
    bool is_shown() const override;
    void set_hide_cue(bool value) override { set_play_hide_cue(value); }
    void set_theme_dark(bool dark) override;
    void request_show() override { invoke_show_launcher(); }
    void request_hide() override { invoke_hide_launcher(); }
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

    template <class F, class... A>
    static void call(const F& handler, A&&... args) {
        if (!handler) return;
        auto copy = handler;  // a handler may install another one while it runs
        copy(std::forward<A>(args)...);
    }

    QPointer<QObject> root_;
    QPointer<QQuickItem> search_text_input_;
    QPointer<QQuickItem> key_scope_;
    QPointer<LauncherRowModel> results_;
    // What the result list shows: the rows of `results_`, updated in place.
    LauncherRowModel* shown_rows_ = nullptr;
    QPointer<LauncherMenuModel> menu_entries_;
    LauncherRow failed_row_;
    bool ime_reported_ = false;  // what the shell's input filter last saw

    RowHandler launch_row_, launch_row_as_admin_, open_terminal_row_, locate_row_, copy_row_, edit_row_;
    OpenMenuHandler open_menu_;
    MenuActionHandler menu_action_;
    TextHandler query_changed_, collect_handover_;
    Handler open_extra_args_, create_from_query_, edit_failed_command_, open_manager_, open_settings_, open_about_,
        import_commands_, discover_apps_, add_system_commands_, show_launcher_, hide_launcher_, resize_to_content_,
        drag_window_, request_quit_, dismiss_elevated_notice_, restart_normal_rights_;
};

// Builds the launcher window, hidden, with every property at its default, in `engine` (the engine
// every window of the program is built by, so that they share one Theme). Fails when there is no
// GUI application or the window cannot be created.
Result<std::unique_ptr<LauncherWindow>> new_launcher_window(QQmlEngine& engine);
// Loads and compiles the launcher's markup into `engine` without making a window, so that
// new_launcher_window on the same engine later only has to create it. Errors are left for
// new_launcher_window to report.
void prepare_launcher_window(QQmlEngine& engine);

// The toolkit window: show and hide it, read and set its position and size, its scale factor and
// visibility, reach its native window.
QQuickWindow* launcher_window_handle(LauncherWindow& window);

// Raises query_changed(text), exactly as an edit of the search box does (the UI smoke test).
void launcher_window_probe(LauncherWindow& window, const QString& text);

}  // namespace murvale::app
