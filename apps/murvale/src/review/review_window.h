/*
 * Declares the two-way adapter between the review session and the QML window. Session calls go
 * down through the property setters and the row model; user actions come up as QML signals, land
 * in the private slots and leave through the base class's invoke_ methods. No property has a
 * cached copy here, so a getter gives what the window holds now, including changes made in it.
 * Only create_review_window can make an adapter, and it hands it out with the signals already
 * linked.
 */
#pragma once
// The import review window as its session sees it: ReviewWindow.qml behind the ReviewView
// interface. The window is reached only through this adapter; every property reads and writes the
// QML root, a write of an equal value changes nothing, and the window's signals raise the
// interface's callbacks. The rows live in the adapter's own model, changed in place.
//
// The window's frame close never closes it: the close guard keeps it shown and raises
// close_requested on the next turn of the event loop.

#include "review/review_rows_model.h"
#include "review/review_view.h"

#include <QtCore/QPointer>

class QQmlEngine;
class QQuickWindow;

namespace murvale::app {

// Tests that drive the real program read the window's "review." items from the file this names
// (ui/item_tree.h); unset, nothing is written.
inline constexpr const char* kReviewTreeFileVariable = "MURVALE_REVIEW_TREE_FILE";

class ReviewWindow final : public ReviewView {
    Q_OBJECT

public:
    // Takes the QML window down with it, so pointers from quick_window() or toolkit_window() must
    // not be used afterwards.
    ~ReviewWindow() override;

    // Null once the QML window has been destroyed, even though the adapter still exists.
    QQuickWindow* quick_window() const;
    // Refers to the adapter's own model, so the reference lives no longer than the adapter.
    const ReviewRowsModel& rows_model() const { return rows_; }

    Status show_window() override;
    Status hide_window() override;
    QWindow* toolkit_window() const override;
    void set_theme_dark(bool dark) override;

    QString header_title() const override;
    void set_header_title(const QString& value) override;
    QString header_subtitle() const override;
    void set_header_subtitle(const QString& value) override;
    int redraw_counter() const override;
    void set_redraw_counter(int value) override;
    bool source_panel_visible() const override;
    void set_source_panel_visible(bool value) override;
    QString source_file_name() const override;
    void set_source_file_name(const QString& value) override;
    QString source_file_detail() const override;
    void set_source_file_detail(const QString& value) override;
    int import_mode() const override;
    void set_import_mode(int value) override;

    int filter_index() const override;
    void set_filter_index(int value) override;
    int all_count() const override;
    void set_all_count(int value) override;
    int ready_count() const override;
    void set_ready_count(int value) override;
    int conflict_count() const override;
    void set_conflict_count(int value) override;
    int blocked_count() const override;
    void set_blocked_count(int value) override;
    QString search_text() const override;
    void set_search_text(const QString& value) override;
    int checked_count() const override;
    void set_checked_count(int value) override;
    // Not a plain pair like its neighbours: the setter writes an override and a flag, and the
    // getter reads a third QML property.
    QString checked_text() const override;
    void set_checked_text(const QString& value) override;
    bool all_checked() const override;
    void set_all_checked(bool value) override;
    int selected_row() const override;
    void set_selected_row(int value) override;
    QList<ReviewRowView> rows() const override;
    // Within this class rows change only through this and update_row(); the detail setters below
    // write their own QML properties and leave the row model untouched.
    void set_rows(const QList<ReviewRowView>& value) override;
    bool update_row(const ReviewRowView& value) override;

    QString detail_heading() const override;
    void set_detail_heading(const QString& value) override;
    QString detail_status() const override;
    void set_detail_status(const QString& value) override;
    int detail_status_tone() const override;
    void set_detail_status_tone(int value) override;
    QString detail_alias() const override;
    void set_detail_alias(const QString& value) override;
    QString detail_title() const override;
    void set_detail_title(const QString& value) override;
    QString detail_target() const override;
    void set_detail_target(const QString& value) override;
    QString detail_category() const override;
    void set_detail_category(const QString& value) override;
    int detail_choice() const override;
    void set_detail_choice(int value) override;
    QString detail_message() const override;
    void set_detail_message(const QString& value) override;
    QString detail_note() const override;
    void set_detail_note(const QString& value) override;
    QString detail_existing() const override;
    void set_detail_existing(const QString& value) override;
    QString detail_incoming() const override;
    void set_detail_incoming(const QString& value) override;
    QString detail_error() const override;
    void set_detail_error(const QString& value) override;
    QString detail_hint() const override;
    void set_detail_hint(const QString& value) override;

    QString summary_text() const override;
    void set_summary_text(const QString& value) override;
    QString commit_hint() const override;
    void set_commit_hint(const QString& value) override;
    QString commit_text() const override;
    void set_commit_text(const QString& value) override;
    QString cancel_text() const override;
    void set_cancel_text(const QString& value) override;
    bool can_commit() const override;
    void set_can_commit(bool value) override;
    bool busy() const override;
    void set_busy(bool value) override;

    bool confirm_visible() const override;
    void set_confirm_visible(bool value) override;
    QString confirm_title() const override;
    void set_confirm_title(const QString& value) override;
    QString confirm_message() const override;
    void set_confirm_message(const QString& value) override;
    QString confirm_ok_text() const override;
    void set_confirm_ok_text(const QString& value) override;
    int confirm_focus_index() const override;
    void set_confirm_focus_index(int value) override;

    QString banner_title() const override;
    void set_banner_title(const QString& value) override;
    QString banner_text() const override;
    void set_banner_text(const QString& value) override;
    QString banner_action_text() const override;
    void set_banner_action_text(const QString& value) override;
    int banner_tone() const override;
    void set_banner_tone(int value) override;
    // Writing the serial it already has does nothing, so repeating a number cannot signal a new
    // banner.
    int banner_serial() const override;
    void set_banner_serial(int value) override;
    QString toast_text() const override;
    void set_toast_text(const QString& value) override;
    bool toast_visible() const override;
    void set_toast_visible(bool value) override;
    // Written to the window as an int of milliseconds; a value outside that range is stored as the
    // nearest limit.
    qint64 toast_remaining_ms() const override;
    void set_toast_remaining_ms(qint64 value) override;

private Q_SLOTS:
    // The slots forward their arguments unchanged to the base class. They are real slots, not
    // lambdas, because connect_signals() finds them by text signature, which needs them in the
    // meta-object.
    void window_search_changed(const QString& text) { invoke_search_changed(text); }
    void window_filter_changed(int index) { invoke_filter_changed(index); }
    void window_mode_changed(int mode) { invoke_mode_changed(mode); }
    void window_choose_file() { invoke_choose_file(); }
    void window_check_all_changed(bool checked) { invoke_check_all_changed(checked); }
    void window_row_checked(int row, bool checked) { invoke_row_checked(row, checked); }
    void window_row_selected(int row) { invoke_row_selected(row); }
    void window_row_choice_changed(int row, int choice) { invoke_row_choice_changed(row, choice); }
    void window_bulk_choice(int choice) { invoke_bulk_choice(choice); }
    void window_remove_checked() { invoke_remove_checked(); }
    void window_reset_detail() { invoke_reset_detail(); }
    void window_detail_edited() { invoke_detail_edited(); }
    void window_banner_action() { invoke_banner_action(); }
    void window_commit_clicked() { invoke_commit_clicked(); }
    void window_confirm_commit() { invoke_confirm_commit(); }
    void window_cancel_clicked() { invoke_cancel_clicked(); }

private:
    friend Result<std::unique_ptr<ReviewView>> create_review_window(QQmlEngine& engine);
    // Private so that no adapter is handed out with unlinked signals: the friend function above
    // builds it and then calls connect_signals() once.
    explicit ReviewWindow(QQuickWindow* root);
    Status connect_signals();

    QVariant read(const char* name) const;
    template <class T>
    void write_if_changed(const char* name, const T& value);

    // Guarded, since the QML window can be destroyed from outside; the pointer then turns null. A
    // window still alive is deleted by the adapter's destructor.
    QPointer<QQuickWindow> root_;
    // The QML root points to this member, so the destructor clears the root's `rows` and deletes
    // the window before the model goes.
    ReviewRowsModel rows_;
};

}  // namespace murvale::app
