#pragma once
// The import review window as its controller (the review session) sees it. The window itself is
// ReviewWindow.qml; its adapter implements this interface, and the session's tests implement it
// with a recording fake. The session talks to the window through nothing else.
//
// - Properties: one getter and one setter each. A setter changes nothing (and emits nothing) when
//   the value is already there. A setter is never a user edit: writing search_text, import_mode or
//   a detail text raises no callback. Every property is UI-thread only.
// - Callbacks: one installer (on_...) and one invoker (invoke_...) each, kept in this base class so
//   that the adapter and the fake behave alike. The window's elements raise them through the
//   invokers; installing a handler replaces the previous one; a callback without a handler does
//   nothing. A row argument is always a ReviewRowView::row (the batch row id), never a position in
//   the list.
// - Window operations: those of every view (WindowView); hiding keeps the window, its properties
//   and its rows. The toolkit window is the owner of the file dialog, the target of the close
//   guard and the repaint hook, and what is raised.
// - The window never filters, sorts or decides: it shows the rows it is given and reports every
//   action. Controls whose state the session owns (check-all box, handling-method box, a row's check
//   box and choice box) report the user's wish and then show the session's value again.
// - The window writes only confirm_visible and toast_visible (to hide the dialog and the toast),
//   confirm_focus_index and toast_remaining_ms, besides the user's own edits (search text, detail
//   texts, import mode).

#include "murvale/core/result.h"
#include "ui/window_view.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace murvale::app {

// What one list row shows, built by the session from one row of the batch.
struct ReviewRowView {
    QString alias;        // of the working command; empty without one
    QString status_text;  // "可导入", "别名重名", "本批重复", "无法导入", "需留意" or "重复覆盖"
    QString target;       // of the working command; empty without one
    QString title;        // the command's title, or the source's file stem without a command
    int row = 0;          // the row's id in the batch: what every row callback reports
    int choice = 0;       // 0 add, 1 skip, 2 overwrite, 3 keep both
    std::uint8_t status = 0;  // 0 ready, 1 conflict, 2 blocked, 3 attention
    bool checked = false;
    bool has_command = false;
    bool edited = false;

    bool operator==(const ReviewRowView&) const = default;
};

class ReviewView : public QObject, public WindowView {
    Q_OBJECT

public:
    using QObject::QObject;
    ~ReviewView() override = default;

    // --- header and source panel ---------------------------------------------------------------

    virtual QString header_title() const = 0;  // also the window title, after "Murvale · "
    virtual void set_header_title(const QString& value) = 0;
    virtual QString header_subtitle() const = 0;
    virtual void set_header_subtitle(const QString& value) = 0;
    virtual int redraw_counter() const = 0;  // each increase repaints the window
    virtual void set_redraw_counter(int value) = 0;
    virtual bool source_panel_visible() const = 0;
    virtual void set_source_panel_visible(bool value) = 0;
    virtual QString source_file_name() const = 0;  // empty: no file chosen yet
    virtual void set_source_file_name(const QString& value) = 0;
    virtual QString source_file_detail() const = 0;
    virtual void set_source_file_detail(const QString& value) = 0;
    virtual int import_mode() const = 0;  // 0 merge, 1 replace all; the mode selector edits it too
    virtual void set_import_mode(int value) = 0;

    // --- filter, search, selection -------------------------------------------------------------

    virtual int filter_index() const = 0;  // 0 all, 1 ready, 2 conflict, 3 blocked; 4 checks no chip
    virtual void set_filter_index(int value) = 0;
    virtual int all_count() const = 0;
    virtual void set_all_count(int value) = 0;
    virtual int ready_count() const = 0;
    virtual void set_ready_count(int value) = 0;
    virtual int conflict_count() const = 0;
    virtual void set_conflict_count(int value) = 0;
    virtual int blocked_count() const = 0;
    virtual void set_blocked_count(int value) = 0;
    virtual QString search_text() const = 0;  // the search field edits it too
    virtual void set_search_text(const QString& value) = 0;
    virtual int checked_count() const = 0;
    virtual void set_checked_count(int value) = 0;
    virtual QString checked_text() const = 0;  // default "已选 0 条"
    virtual void set_checked_text(const QString& value) = 0;
    virtual bool all_checked() const = 0;
    virtual void set_all_checked(bool value) = 0;
    virtual int selected_row() const = 0;  // a row id; -1 (the default) shows none
    virtual void set_selected_row(int value) = 0;

    // The rows of the current list, already filtered and searched, in the order shown. Setting
    // the list that is already there wakes nothing; entries that differ are rewritten in place
    // (scroll position and selection stay); a longer or shorter list adds or drops rows.
    virtual QList<ReviewRowView> rows() const = 0;
    virtual void set_rows(const QList<ReviewRowView>& value) = 0;
    // Rewrites the one shown entry whose row id is value.row (one tick, one choice); false when
    // no shown entry has that id. Equal to the shown entry: nothing happens.
    virtual bool update_row(const ReviewRowView& value) = 0;

    // --- detail panel --------------------------------------------------------------------------

    virtual QString detail_heading() const = 0;
    virtual void set_detail_heading(const QString& value) = 0;
    virtual QString detail_status() const = 0;
    virtual void set_detail_status(const QString& value) = 0;
    virtual int detail_status_tone() const = 0;  // 1 attention, 2 ready, 3 conflict, 4 blocked
    virtual void set_detail_status_tone(int value) = 0;
    // The four fields edit these in place; only a user's edit raises detail_edited.
    virtual QString detail_alias() const = 0;
    virtual void set_detail_alias(const QString& value) = 0;
    virtual QString detail_title() const = 0;
    virtual void set_detail_title(const QString& value) = 0;
    virtual QString detail_target() const = 0;
    virtual void set_detail_target(const QString& value) = 0;
    virtual QString detail_category() const = 0;
    virtual void set_detail_category(const QString& value) = 0;
    virtual int detail_choice() const = 0;  // numbered as ReviewRowView::choice
    virtual void set_detail_choice(int value) = 0;
    virtual QString detail_message() const = 0;  // empty: no message box
    virtual void set_detail_message(const QString& value) = 0;
    virtual QString detail_note() const = 0;  // empty: no note
    virtual void set_detail_note(const QString& value) = 0;
    virtual QString detail_existing() const = 0;  // empty: no comparison block
    virtual void set_detail_existing(const QString& value) = 0;
    virtual QString detail_incoming() const = 0;
    virtual void set_detail_incoming(const QString& value) = 0;
    virtual QString detail_error() const = 0;  // empty: no error line
    virtual void set_detail_error(const QString& value) = 0;
    virtual QString detail_hint() const = 0;
    virtual void set_detail_hint(const QString& value) = 0;

    // --- footer, commit, busy ------------------------------------------------------------------

    virtual QString summary_text() const = 0;
    virtual void set_summary_text(const QString& value) = 0;
    virtual QString commit_hint() const = 0;  // shown while can_commit is false
    virtual void set_commit_hint(const QString& value) = 0;
    virtual QString commit_text() const = 0;
    virtual void set_commit_text(const QString& value) = 0;
    virtual QString cancel_text() const = 0;  // default "取消"
    virtual void set_cancel_text(const QString& value) = 0;
    virtual bool can_commit() const = 0;
    virtual void set_can_commit(bool value) = 0;
    // Disables the check-all box, bulk buttons, pick button, detail fields, handling-method box,
    // reset and commit; search, chips and cancel stay usable.
    virtual bool busy() const = 0;
    virtual void set_busy(bool value) = 0;

    // --- confirm dialog ------------------------------------------------------------------------

    virtual bool confirm_visible() const = 0;  // the window clears it when the dialog closes
    virtual void set_confirm_visible(bool value) = 0;
    virtual QString confirm_title() const = 0;
    virtual void set_confirm_title(const QString& value) = 0;
    virtual QString confirm_message() const = 0;
    virtual void set_confirm_message(const QString& value) = 0;
    virtual QString confirm_ok_text() const = 0;
    virtual void set_confirm_ok_text(const QString& value) = 0;
    virtual int confirm_focus_index() const = 0;  // written by the window: 0 cancel, 1 ok, -1 none
    virtual void set_confirm_focus_index(int value) = 0;

    // --- information banner and toast ----------------------------------------------------------

    virtual QString banner_title() const = 0;  // empty: no banner
    virtual void set_banner_title(const QString& value) = 0;
    virtual QString banner_text() const = 0;
    virtual void set_banner_text(const QString& value) = 0;
    virtual QString banner_action_text() const = 0;  // empty: no action button
    virtual void set_banner_action_text(const QString& value) = 0;
    virtual int banner_tone() const = 0;  // 1 work in progress, 4 error
    virtual void set_banner_tone(int value) = 0;
    virtual int banner_serial() const = 0;  // raised by one for every posted message
    virtual void set_banner_serial(int value) = 0;
    // Show a toast by writing the text, then toast_visible true; the window clears it after 2600 ms
    // (restarted by a new text while shown).
    virtual QString toast_text() const = 0;
    virtual void set_toast_text(const QString& value) = 0;
    virtual bool toast_visible() const = 0;
    virtual void set_toast_visible(bool value) = 0;
    virtual qint64 toast_remaining_ms() const = 0;  // written by the window
    virtual void set_toast_remaining_ms(qint64 value) = 0;

    // --- callbacks -----------------------------------------------------------------------------

    // The search field's whole text, on every change the user makes.
    MURVALE_VIEW_CALLBACK(search_changed, void(const QString& text))
    // A filter chip was activated: 0 all, 1 ready, 2 conflict, 3 blocked.
    MURVALE_VIEW_CALLBACK(filter_changed, void(int index))
    // The mode selector picked an entry (import_mode already holds it): 0 merge, 1 replace all.
    MURVALE_VIEW_CALLBACK(mode_changed, void(int mode))
    // The pick button, while not busy.
    MURVALE_VIEW_CALLBACK(choose_file, void())
    // The check-all box's wished state; the box shows all_checked again right after.
    MURVALE_VIEW_CALLBACK(check_all_changed, void(bool checked))
    MURVALE_VIEW_CALLBACK(row_checked, void(int row, bool checked))
    // A row activated (click, Return, Space, its edit button, Up and Down).
    MURVALE_VIEW_CALLBACK(row_selected, void(int row))
    // A row's choice box, or the handling-method box (then with selected_row).
    MURVALE_VIEW_CALLBACK(row_choice_changed, void(int row, int choice))
    // 1 skip, 2 overwrite, 3 keep both.
    MURVALE_VIEW_CALLBACK(bulk_choice, void(int choice))
    MURVALE_VIEW_CALLBACK(remove_checked, void())
    MURVALE_VIEW_CALLBACK(reset_detail, void())
    // The user edited one of the four detail fields (typing, paste, accessibility set value);
    // never raised for a property write.
    MURVALE_VIEW_CALLBACK(detail_edited, void())
    MURVALE_VIEW_CALLBACK(banner_action, void())
    MURVALE_VIEW_CALLBACK(commit_clicked, void())
    // The dialog's confirming button (confirm_visible is already false).
    MURVALE_VIEW_CALLBACK(confirm_commit, void())
    MURVALE_VIEW_CALLBACK(cancel_clicked, void())
    // The user asked the window's frame to close it: the window stays shown and this runs on the
    // next turn of the event loop; the session's close handling goes here. No element raises it.
    MURVALE_VIEW_CALLBACK(close_requested, void())
};

// Builds a new review window, hidden, with every property at its default; the toolkit's error when
// it cannot. The composition root installs the one that builds ReviewWindow.qml.
using ReviewViewFactory = std::function<Result<std::unique_ptr<ReviewView>>()>;

}  // namespace murvale::app
