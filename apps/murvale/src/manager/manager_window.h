#pragma once
// The command manager window as its controller sees it: ManagerWindow.qml behind the ManagerView
// interface. The window is reached only through this adapter; every property reads and writes the
// QML root, a write of an equal value changes nothing, and the window's signals raise the
// interface's callbacks.
//
// The argument and extra alias rows are list models of the adapter, changed in place row by row,
// so a row being typed in keeps its item and its caret; so are the category labels, so a new
// category builds one row and not thousands.

#include "manager/manager_view.h"

#include <QtCore/QPointer>
#include <QtCore/QStringListModel>

class QQmlEngine;
class QQuickItem;
class QQuickWindow;

namespace murvale::app {

class ManagerWindow final : public ManagerView {
    Q_OBJECT

public:
    ~ManagerWindow() override;

    Status show_window() override;
    Status hide_window() override;
    QWindow* toolkit_window() const override;
    void set_theme_dark(bool dark) override;

    QString draft_alias() const override;
    void set_draft_alias(const QString& value) override;
    QString draft_title() const override;
    void set_draft_title(const QString& value) override;
    QString draft_category() const override;
    void set_draft_category(const QString& value) override;
    QString draft_target() const override;
    void set_draft_target(const QString& value) override;
    QString draft_workdir() const override;
    void set_draft_workdir(const QString& value) override;
    int draft_kind() const override;
    void set_draft_kind(int value) override;
    bool draft_enabled() const override;
    void set_draft_enabled(bool value) override;
    QString draft_env() const override;
    void set_draft_env(const QString& value) override;
    QString alias_suggestion() const override;
    void set_alias_suggestion(const QString& value) override;
    bool dirty() const override;
    void set_dirty(bool value) override;
    bool draft_is_saved() const override;
    void set_draft_is_saved(bool value) override;
    bool advanced_expanded() const override;
    void set_advanced_expanded(bool value) override;
    bool extra_aliases_expanded() const override;
    void set_extra_aliases_expanded(bool value) override;
    QString editor_title() const override;
    void set_editor_title(const QString& value) override;
    double editor_scroll() const override;
    void set_editor_scroll(double value) override;
    int current_row() const override;
    void set_current_row(int value) override;
    QString search_text() const override;
    void set_search_text(const QString& value) override;
    int status_filter() const override;
    void set_status_filter(int value) override;
    int category_filter_index() const override;
    void set_category_filter_index(int value) override;
    int total_count() const override;
    void set_total_count(int value) override;
    int enabled_count() const override;
    void set_enabled_count(int value) override;
    int disabled_count() const override;
    void set_disabled_count(int value) override;
    bool batch_mode() const override;
    void set_batch_mode(bool value) override;
    int selected_count() const override;
    void set_selected_count(int value) override;
    QString bulk_category() const override;
    void set_bulk_category(const QString& value) override;
    bool busy() const override;
    void set_busy(bool value) override;
    QString status_text() const override;
    void set_status_text(const QString& value) override;
    int notice_kind() const override;
    void set_notice_kind(int value) override;
    QString notice_title() const override;
    void set_notice_title(const QString& value) override;
    QString notice_message() const override;
    void set_notice_message(const QString& value) override;
    QString notice_action_text() const override;
    void set_notice_action_text(const QString& value) override;
    bool notice_opens_review() const override;
    void set_notice_opens_review(bool value) override;
    int notice_serial() const override;
    void set_notice_serial(int value) override;
    bool toast_visible() const override;
    void set_toast_visible(bool value) override;
    QString toast_text() const override;
    void set_toast_text(const QString& value) override;
    bool show_elevated_warning() const override;
    void set_show_elevated_warning(bool value) override;
    bool confirm_visible() const override;
    void set_confirm_visible(bool value) override;
    int confirm_kind() const override;
    void set_confirm_kind(int value) override;
    QString confirm_title() const override;
    void set_confirm_title(const QString& value) override;
    QString confirm_message() const override;
    void set_confirm_message(const QString& value) override;
    QString confirm_accept_text() const override;
    void set_confirm_accept_text(const QString& value) override;
    QString confirm_discard_text() const override;
    void set_confirm_discard_text(const QString& value) override;
    QString confirm_cancel_text() const override;
    void set_confirm_cancel_text(const QString& value) override;
    bool account_available() const override;
    void set_account_available(bool value) override;
    bool signed_in() const override;
    void set_signed_in(bool value) override;
    QString account_email() const override;
    void set_account_email(const QString& value) override;
    QString account_initial() const override;
    void set_account_initial(const QString& value) override;
    QString device_name() const override;
    void set_device_name(const QString& value) override;
    QString sync_status_text() const override;
    void set_sync_status_text(const QString& value) override;
    int sync_state() const override;
    void set_sync_state(int value) override;
    bool drop_hover() const override;
    void set_drop_hover(bool value) override;
    int drop_count() const override;
    void set_drop_count(int value) override;
    int theme_tick() const override;
    void set_theme_tick(int value) override;

    QStringList draft_args() const override;
    void set_draft_args(const QStringList& value) override;
    void set_draft_arg_row(int row, const QString& text) override;
    QStringList draft_extra_aliases() const override;
    void set_draft_extra_aliases(const QStringList& value) override;
    void set_draft_extra_alias_row(int row, const QString& text) override;
    IconRows* rows() const override { return rows_.data(); }
    void set_rows(std::unique_ptr<IconRows> rows) override;
    QStringList category_options() const override;
    void set_category_options(const QStringList& value) override;
    QList<int> category_counts() const override;
    void set_category_counts(const QList<int>& value) override;

    // --- window functions (keys, tests, the smoke test) -----------------------------------------
    QQuickWindow* quick_window() const;
    QObject* root() const { return root_.data(); }
    // Up (-1) or Down (+1) in the list, as the arrow keys do.
    void move_selection(int step);
    // The window key scope's shortcuts for a key code and modifiers; true when taken.
    bool handle_shortcut_key(int key, Qt::KeyboardModifiers modifiers);
    // 0 at the top of the list, negative further down.
    double list_scroll() const;
    void set_list_scroll(double value);
    void open_more_menu();
    void focus_search();
    // Raises filter_changed(text) as an edit of the search field does (the smoke test).
    void probe_search(const QString& text);

private Q_SLOTS:
    void window_newCommand() { invoke_new_command(); }
    void window_importCommands() { invoke_import(); }
    void window_exportAll() { invoke_export_all(); }
    void window_discoverFromFolder() { invoke_discover_from_folder(); }
    void window_openIntegration() { invoke_open_integration(); }
    void window_openBackups() { invoke_open_backups(); }
    void window_addSystemCommands() { invoke_add_system_commands(); }
    void window_openAbout() { invoke_open_about(); }
    void window_filterEdited(const QString& a) { invoke_filter_changed(a); }
    void window_rowClicked(int a) { invoke_row_clicked(a); }
    void window_rowChecked(int a, bool b) { invoke_row_checked(a, b); }
    void window_toggleBatchMode() { invoke_toggle_batch_mode(); }
    void window_selectAll(bool a) { invoke_select_all(a); }
    void window_bulkSetEnabled(bool a) { invoke_bulk_set_enabled(a); }
    void window_bulkSetCategory() { invoke_bulk_set_category(); }
    void window_exportSelected() { invoke_export_selected(); }
    void window_bulkDelete() { invoke_bulk_delete(); }
    void window_draftEdited() { invoke_draft_edited(); }
    void window_applyAliasSuggestion() { invoke_apply_alias_suggestion(); }
    void window_addExtraAlias() { invoke_add_extra_alias(); }
    void window_editExtraAlias(int a, const QString& b) { invoke_edit_extra_alias(a, b); }
    void window_removeExtraAlias(int a) { invoke_remove_extra_alias(a); }
    void window_addArg() { invoke_add_arg(); }
    void window_editArg(int a, const QString& b) { invoke_edit_arg(a, b); }
    void window_removeArg(int a) { invoke_remove_arg(a); }
    void window_pickTargetFile() { invoke_pick_target_file(); }
    void window_locateTarget() { invoke_locate_target(); }
    void window_save() { invoke_save(); }
    void window_discardRequested() { invoke_discard_requested(); }
    void window_duplicateCommand() { invoke_duplicate_command(); }
    void window_deleteCommand() { invoke_delete_command(); }
    void window_confirmAccepted() { invoke_confirm_accepted(); }
    void window_discardDraft() { invoke_discard_draft(); }
    void window_resumeEditing() { invoke_resume_editing(); }
    void window_noticeAction() { invoke_notice_action(); }
    void window_openAccount() { invoke_open_account(); }
    void window_restartWithNormalRights() { invoke_restart_with_normal_rights(); }
    void window_elevatedWarningClosed() { invoke_elevated_warning_closed(); }

private:
    friend Result<std::unique_ptr<ManagerView>> new_manager_window(QQmlEngine& engine);
    explicit ManagerWindow(QObject* root);
    Status connect_signals();
    QVariant read(const char* name) const;
    void write(const char* name, const QVariant& value);
    QVariant call_function(const char* function, const QVariantList& args = {});

    QPointer<QObject> root_;
    QPointer<IconRows> rows_;
    QPointer<QObject> list_view_;  // the command list, found on the first change of its rows
    QStringListModel* args_model_ = nullptr;
    QStringListModel* extra_aliases_model_ = nullptr;
    QStringListModel* category_model_ = nullptr;
};

// Tests that drive the real program read the window's "manager." items from the file this names
// (ui/item_tree.h); unset, nothing is written.
inline constexpr const char* kManagerTreeFileVariable = "MURVALE_MANAGER_TREE_FILE";

// Builds a hidden manager window with every property at its default in `engine` (the engine of
// the program's windows, so they share one Theme), or the toolkit's error.
Result<std::unique_ptr<ManagerView>> new_manager_window(QQmlEngine& engine);

// The factory the composition root installs; empty results once the engine is gone.
ManagerViewFactory manager_window_factory(QQmlEngine& engine);

}  // namespace murvale::app
