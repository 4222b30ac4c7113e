#pragma once
// The command manager window as its controller sees it. The window itself is
// ManagerWindow.qml; its adapter implements this interface, and the controller's tests implement
// it with a recording fake. The controller talks to the window through nothing else.
//
// - Properties: one getter and one setter each. A setter changes nothing (and emits nothing) when
//   the value is already there. Every property is UI-thread only.
// - Callbacks: one installer (on_...) and one invoker (invoke_...) each, kept in this base class so
//   that the adapter and the fake behave alike. The window's elements raise them through the
//   invokers; installing a handler replaces the previous one; a callback without a handler does
//   nothing. The controller itself invokes bulk_delete, delete_command, save and discard_draft.
// - The window's own state (the environment editor's open flag, the account card, hover and focus)
//   is not here: the controller never touches it.

#include "murvale/core/result.h"
#include "services/icon_rows.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>
#include <utility>

class QWindow;

namespace murvale::app {

class ManagerView : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~ManagerView() override = default;

    // --- operations ----------------------------------------------------------------------------

    // Makes the window visible (creating its native window on first use), or the toolkit's error.
    virtual Status show_window() = 0;
    // Hides it; the window object stays.
    virtual Status hide_window() = 0;
    // The toolkit window: owner of dialogs, target of the close guard, the repaint and drop hooks,
    // placement and raising. Never null once the window was built (a fake may answer null).
    virtual QWindow* toolkit_window() const = 0;
    // The colour scheme of the window's Theme.
    virtual void set_theme_dark(bool dark) = 0;

    // --- the draft in the edit form ------------------------------------------------------------

    virtual QString draft_alias() const = 0;
    virtual void set_draft_alias(const QString& value) = 0;
    virtual QString draft_title() const = 0;
    virtual void set_draft_title(const QString& value) = 0;
    virtual QString draft_category() const = 0;
    virtual void set_draft_category(const QString& value) = 0;
    virtual QString draft_target() const = 0;
    virtual void set_draft_target(const QString& value) = 0;
    virtual QString draft_workdir() const = 0;
    virtual void set_draft_workdir(const QString& value) = 0;
    virtual int draft_kind() const = 0;  // 0 open, 1 program
    virtual void set_draft_kind(int value) = 0;
    virtual bool draft_enabled() const = 0;  // default true
    virtual void set_draft_enabled(bool value) = 0;
    // One row per argument / extra alias. The whole-list setters give the window a new list; the
    // row setters replace the text of one existing row in place (the row being typed in keeps its
    // item and its cursor) and do nothing for a row outside the list.
    virtual QStringList draft_args() const = 0;
    virtual void set_draft_args(const QStringList& value) = 0;
    virtual void set_draft_arg_row(int row, const QString& text) = 0;
    virtual QStringList draft_extra_aliases() const = 0;
    virtual void set_draft_extra_aliases(const QStringList& value) = 0;
    virtual void set_draft_extra_alias_row(int row, const QString& text) = 0;
    virtual QString draft_env() const = 0;  // NAME=value, one per line
    virtual void set_draft_env(const QString& value) = 0;
    virtual QString alias_suggestion() const = 0;  // not empty: the replace hint shows
    virtual void set_alias_suggestion(const QString& value) = 0;
    virtual bool dirty() const = 0;
    virtual void set_dirty(bool value) = 0;
    virtual bool draft_is_saved() const = 0;  // the draft edits a stored command
    virtual void set_draft_is_saved(bool value) = 0;
    virtual bool advanced_expanded() const = 0;
    virtual void set_advanced_expanded(bool value) = 0;
    virtual bool extra_aliases_expanded() const = 0;
    virtual void set_extra_aliases_expanded(bool value) = 0;
    virtual QString editor_title() const = 0;  // default "新建命令"
    virtual void set_editor_title(const QString& value) = 0;
    virtual double editor_scroll() const = 0;  // the form's scroll offset both ways: 0 at the top, negative below
    virtual void set_editor_scroll(double value) = 0;
    virtual int current_row() const = 0;  // -1 for none
    virtual void set_current_row(int value) = 0;

    // --- list, filters and batch mode ----------------------------------------------------------

    // The listed commands. The window shows the model it was given; the controller replaces it
    // whole (the previous one is deleted) or changes single rows in place through IconRows.
    virtual IconRows* rows() const = 0;  // null until the first set
    virtual void set_rows(std::unique_ptr<IconRows> rows) = 0;
    virtual QString search_text() const = 0;  // the search field, as typed
    virtual void set_search_text(const QString& value) = 0;
    virtual int status_filter() const = 0;  // 0 all, 1 enabled, 2 disabled
    virtual void set_status_filter(int value) = 0;
    virtual QStringList category_options() const = 0;
    virtual void set_category_options(const QStringList& value) = 0;
    virtual QList<int> category_counts() const = 0;
    virtual void set_category_counts(const QList<int>& value) = 0;
    virtual int category_filter_index() const = 0;
    virtual void set_category_filter_index(int value) = 0;
    virtual int total_count() const = 0;
    virtual void set_total_count(int value) = 0;
    virtual int enabled_count() const = 0;
    virtual void set_enabled_count(int value) = 0;
    virtual int disabled_count() const = 0;
    virtual void set_disabled_count(int value) = 0;
    virtual bool batch_mode() const = 0;
    virtual void set_batch_mode(bool value) = 0;
    virtual int selected_count() const = 0;
    virtual void set_selected_count(int value) = 0;
    virtual QString bulk_category() const = 0;  // linked both ways with the bulk bar's field
    virtual void set_bulk_category(const QString& value) = 0;

    // --- status, notice, toast -----------------------------------------------------------------

    virtual bool busy() const = 0;
    virtual void set_busy(bool value) = 0;
    virtual QString status_text() const = 0;  // default "选择一条命令编辑，或新建命令。"
    virtual void set_status_text(const QString& value) = 0;
    virtual int notice_kind() const = 0;  // 1 information, 3 warning, 4 failure
    virtual void set_notice_kind(int value) = 0;
    virtual QString notice_title() const = 0;  // empty: no notice
    virtual void set_notice_title(const QString& value) = 0;
    virtual QString notice_message() const = 0;
    virtual void set_notice_message(const QString& value) = 0;
    virtual QString notice_action_text() const = 0;  // empty: no action button
    virtual void set_notice_action_text(const QString& value) = 0;
    virtual bool notice_opens_review() const = 0;
    virtual void set_notice_opens_review(bool value) = 0;
    virtual int notice_serial() const = 0;  // every change is a new notice
    virtual void set_notice_serial(int value) = 0;
    virtual bool toast_visible() const = 0;
    virtual void set_toast_visible(bool value) = 0;
    virtual QString toast_text() const = 0;
    virtual void set_toast_text(const QString& value) = 0;
    virtual bool show_elevated_warning() const = 0;
    virtual void set_show_elevated_warning(bool value) = 0;

    // --- confirm dialog ------------------------------------------------------------------------

    virtual bool confirm_visible() const = 0;
    virtual void set_confirm_visible(bool value) = 0;
    virtual int confirm_kind() const = 0;  // 3 save-or-discard, 4 deletion
    virtual void set_confirm_kind(int value) = 0;
    virtual QString confirm_title() const = 0;
    virtual void set_confirm_title(const QString& value) = 0;
    virtual QString confirm_message() const = 0;
    virtual void set_confirm_message(const QString& value) = 0;
    virtual QString confirm_accept_text() const = 0;
    virtual void set_confirm_accept_text(const QString& value) = 0;
    virtual QString confirm_discard_text() const = 0;  // empty: no discard button
    virtual void set_confirm_discard_text(const QString& value) = 0;
    virtual QString confirm_cancel_text() const = 0;  // default "返回编辑"
    virtual void set_confirm_cancel_text(const QString& value) = 0;

    // --- account and sync status ---------------------------------------------------------------

    virtual bool account_available() const = 0;  // default true
    virtual void set_account_available(bool value) = 0;
    virtual bool signed_in() const = 0;
    virtual void set_signed_in(bool value) = 0;
    virtual QString account_email() const = 0;
    virtual void set_account_email(const QString& value) = 0;
    virtual QString account_initial() const = 0;
    virtual void set_account_initial(const QString& value) = 0;
    virtual QString device_name() const = 0;
    virtual void set_device_name(const QString& value) = 0;
    virtual QString sync_status_text() const = 0;
    virtual void set_sync_status_text(const QString& value) = 0;
    virtual int sync_state() const = 0;
    virtual void set_sync_state(int value) = 0;

    // --- drag and drop, repainting -------------------------------------------------------------

    virtual bool drop_hover() const = 0;
    virtual void set_drop_hover(bool value) = 0;
    virtual int drop_count() const = 0;
    virtual void set_drop_count(int value) = 0;
    virtual int theme_tick() const = 0;  // each increase repaints the window
    virtual void set_theme_tick(int value) = 0;

    // --- callbacks -----------------------------------------------------------------------------

    using Handler = std::function<void()>;
    using RowHandler = std::function<void(int row)>;
    using FlagHandler = std::function<void(bool flag)>;
    using TextHandler = std::function<void(const QString& text)>;
    using RowFlagHandler = std::function<void(int row, bool checked)>;
    using RowTextHandler = std::function<void(int row, const QString& text)>;

#define MURVALE_MANAGER_CALLBACK(name, Type, params, ...) \
    void on_##name(Type h) { name##_ = std::move(h); }     \
    void invoke_##name params { call(name##_ __VA_OPT__(, ) __VA_ARGS__); }

    // Header, More menu.
    MURVALE_MANAGER_CALLBACK(new_command, Handler, ())
    MURVALE_MANAGER_CALLBACK(import, Handler, ())
    MURVALE_MANAGER_CALLBACK(export_all, Handler, ())
    MURVALE_MANAGER_CALLBACK(discover_from_folder, Handler, ())
    MURVALE_MANAGER_CALLBACK(open_integration, Handler, ())
    MURVALE_MANAGER_CALLBACK(open_backups, Handler, ())
    MURVALE_MANAGER_CALLBACK(add_system_commands, Handler, ())
    MURVALE_MANAGER_CALLBACK(open_about, Handler, ())
    // List and filters: filter_changed carries the search text (the controller reads the
    // properties itself); row_checked carries the new check state.
    MURVALE_MANAGER_CALLBACK(filter_changed, TextHandler, (const QString& text), text)
    MURVALE_MANAGER_CALLBACK(row_clicked, RowHandler, (int row), row)
    MURVALE_MANAGER_CALLBACK(row_checked, RowFlagHandler, (int row, bool checked), row, checked)
    MURVALE_MANAGER_CALLBACK(toggle_batch_mode, Handler, ())
    // Bulk bar.
    MURVALE_MANAGER_CALLBACK(select_all, FlagHandler, (bool select), select)
    MURVALE_MANAGER_CALLBACK(bulk_set_enabled, FlagHandler, (bool enable), enable)
    MURVALE_MANAGER_CALLBACK(bulk_set_category, Handler, ())
    MURVALE_MANAGER_CALLBACK(export_selected, Handler, ())
    MURVALE_MANAGER_CALLBACK(bulk_delete, Handler, ())
    // Edit form.
    MURVALE_MANAGER_CALLBACK(draft_edited, Handler, ())
    MURVALE_MANAGER_CALLBACK(apply_alias_suggestion, Handler, ())
    MURVALE_MANAGER_CALLBACK(add_extra_alias, Handler, ())
    MURVALE_MANAGER_CALLBACK(edit_extra_alias, RowTextHandler, (int row, const QString& text), row, text)
    MURVALE_MANAGER_CALLBACK(remove_extra_alias, RowHandler, (int row), row)
    MURVALE_MANAGER_CALLBACK(add_arg, Handler, ())
    MURVALE_MANAGER_CALLBACK(edit_arg, RowTextHandler, (int row, const QString& text), row, text)
    MURVALE_MANAGER_CALLBACK(remove_arg, RowHandler, (int row), row)
    MURVALE_MANAGER_CALLBACK(pick_target_file, Handler, ())
    MURVALE_MANAGER_CALLBACK(locate_target, Handler, ())
    MURVALE_MANAGER_CALLBACK(save, Handler, ())
    MURVALE_MANAGER_CALLBACK(discard_requested, Handler, ())
    MURVALE_MANAGER_CALLBACK(duplicate_command, Handler, ())
    MURVALE_MANAGER_CALLBACK(delete_command, Handler, ())
    // Confirm dialog, notice.
    MURVALE_MANAGER_CALLBACK(confirm_accepted, Handler, ())
    MURVALE_MANAGER_CALLBACK(discard_draft, Handler, ())
    MURVALE_MANAGER_CALLBACK(resume_editing, Handler, ())
    MURVALE_MANAGER_CALLBACK(notice_action, Handler, ())
    // Account, elevated-rights notice, close.
    MURVALE_MANAGER_CALLBACK(open_account, Handler, ())
    MURVALE_MANAGER_CALLBACK(restart_with_normal_rights, Handler, ())
    MURVALE_MANAGER_CALLBACK(elevated_warning_closed, Handler, ())
    // No element raises it; the controller binds its close handling to it.
    MURVALE_MANAGER_CALLBACK(close_requested, Handler, ())

#undef MURVALE_MANAGER_CALLBACK

private:
    template <class F, class... A>
    static void call(const F& handler, A&&... args) {
        if (!handler) return;
        auto copy = handler;  // a handler may install another one, or close the window, while it runs
        copy(std::forward<A>(args)...);
    }

    Handler new_command_, import_, export_all_, discover_from_folder_, open_integration_, open_backups_,
        add_system_commands_, open_about_, toggle_batch_mode_, bulk_set_category_, export_selected_, bulk_delete_,
        draft_edited_, apply_alias_suggestion_, add_extra_alias_, add_arg_, pick_target_file_, locate_target_, save_,
        discard_requested_, duplicate_command_, delete_command_, confirm_accepted_, discard_draft_, resume_editing_,
        notice_action_, open_account_, restart_with_normal_rights_, elevated_warning_closed_, close_requested_;
    TextHandler filter_changed_;
    RowHandler row_clicked_, remove_extra_alias_, remove_arg_;
    RowFlagHandler row_checked_;
    FlagHandler select_all_, bulk_set_enabled_;
    RowTextHandler edit_extra_alias_, edit_arg_;
};

// Builds a new manager window, hidden, with every property at its default; the toolkit's error
// when it cannot. The composition root installs the one that builds ManagerWindow.qml.
using ManagerViewFactory = std::function<Result<std::unique_ptr<ManagerView>>()>;

}  // namespace murvale::app
