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
// - Window operations: those of every view (WindowView). The toolkit window is the owner of
//   dialogs, the target of the close guard, the repaint and drop hooks, placement and raising.
// - The window's own state (the environment editor's open flag, the account card, hover and focus)
//   is not here: the controller never touches it.

#include "murvale/core/result.h"
#include "services/icon_rows.h"
#include "ui/window_view.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>

namespace murvale::app {

class ManagerView : public QObject, public WindowView {
    Q_OBJECT

public:
    using QObject::QObject;
    ~ManagerView() override = default;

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

    // Header, More menu.
    MURVALE_VIEW_CALLBACK(new_command, void())
    MURVALE_VIEW_CALLBACK(import, void())
    MURVALE_VIEW_CALLBACK(export_all, void())
    MURVALE_VIEW_CALLBACK(discover_from_folder, void())
    MURVALE_VIEW_CALLBACK(open_integration, void())
    MURVALE_VIEW_CALLBACK(open_backups, void())
    MURVALE_VIEW_CALLBACK(add_system_commands, void())
    MURVALE_VIEW_CALLBACK(open_about, void())
    // List and filters: filter_changed carries the search text (the controller reads the
    // properties itself); row_checked carries the new check state.
    MURVALE_VIEW_CALLBACK(filter_changed, void(const QString& text))
    MURVALE_VIEW_CALLBACK(row_clicked, void(int row))
    MURVALE_VIEW_CALLBACK(row_checked, void(int row, bool checked))
    MURVALE_VIEW_CALLBACK(toggle_batch_mode, void())
    // Bulk bar.
    MURVALE_VIEW_CALLBACK(select_all, void(bool select))
    MURVALE_VIEW_CALLBACK(bulk_set_enabled, void(bool enable))
    MURVALE_VIEW_CALLBACK(bulk_set_category, void())
    MURVALE_VIEW_CALLBACK(export_selected, void())
    MURVALE_VIEW_CALLBACK(bulk_delete, void())
    // Edit form.
    MURVALE_VIEW_CALLBACK(draft_edited, void())
    MURVALE_VIEW_CALLBACK(apply_alias_suggestion, void())
    MURVALE_VIEW_CALLBACK(add_extra_alias, void())
    MURVALE_VIEW_CALLBACK(edit_extra_alias, void(int row, const QString& text))
    MURVALE_VIEW_CALLBACK(remove_extra_alias, void(int row))
    MURVALE_VIEW_CALLBACK(add_arg, void())
    MURVALE_VIEW_CALLBACK(edit_arg, void(int row, const QString& text))
    MURVALE_VIEW_CALLBACK(remove_arg, void(int row))
    MURVALE_VIEW_CALLBACK(pick_target_file, void())
    MURVALE_VIEW_CALLBACK(locate_target, void())
    MURVALE_VIEW_CALLBACK(save, void())
    MURVALE_VIEW_CALLBACK(discard_requested, void())
    MURVALE_VIEW_CALLBACK(duplicate_command, void())
    MURVALE_VIEW_CALLBACK(delete_command, void())
    // Confirm dialog, notice.
    MURVALE_VIEW_CALLBACK(confirm_accepted, void())
    MURVALE_VIEW_CALLBACK(discard_draft, void())
    MURVALE_VIEW_CALLBACK(resume_editing, void())
    MURVALE_VIEW_CALLBACK(notice_action, void())
    // Account, elevated-rights notice, close.
    MURVALE_VIEW_CALLBACK(open_account, void())
    MURVALE_VIEW_CALLBACK(restart_with_normal_rights, void())
    MURVALE_VIEW_CALLBACK(elevated_warning_closed, void())
    // No element raises it; the controller binds its close handling to it.
    MURVALE_VIEW_CALLBACK(close_requested, void())
};

// Builds a new manager window, hidden, with every property at its default; the toolkit's error
// when it cannot. The composition root installs the one that builds ManagerWindow.qml.
using ManagerViewFactory = std::function<Result<std::unique_ptr<ManagerView>>()>;

}  // namespace murvale::app
