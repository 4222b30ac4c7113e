/*
 * Stands in for the review window in memory, so tests need no real one. Calls arrive through the
 * ReviewView interface; a test then reads the getters for the final values, the public write log
 * for what changed and in which order, and the counters for repeated calls. A logging setter
 * compares first, then stores, then appends its name, so writing an equal value leaves no trace in
 * the log. Window state, theme and single-row updates bypass the log and have to be checked
 * through their own fields or the rows. Nothing here resets the log or the counters, so a test
 * that looks at one step clears them itself.
 */
#pragma once
// A recording fake of the import review window: every property is a plain field, every write of
// a changed value is logged by name, and the operations count their calls.

#include "review/review_view.h"

#include <QtCore/QStringList>

#include <string>
#include <vector>

namespace murvale::app::testing {

// Properties are independent: no setter touches another one, works out a count or announces a
// change. What a test finds in a field is what was written to it, not something the fake made
// consistent. The log holds names without values, so an intermediate value is lost once it is
// overwritten.
class FakeReviewView final : public ReviewView {
public:
    // The call is counted before the failure check, so a refused attempt shows up in show_calls
    // too. On failure, shown keeps its earlier value.
    Status show_window() override {
        ++show_calls;
        // A test sets fail_show beforehand to take this path; the flag stays set, so later calls
        // fail as well until it is cleared.
        if (fail_show) return make_error("无法显示窗口");
        shown = true;
        return ok_status();
    }
    // Succeeds even when the window is not shown, and counts that call too, so a needless second
    // hide can be seen in hide_calls.
    Status hide_window() override {
        ++hide_calls;
        shown = false;
        return ok_status();
    }
    // There is no toolkit window behind the fake, so code that asks for one gets null here.
    QWindow* toolkit_window() const override { return nullptr; }
    // Stored without a comparison or a log entry; a test reads theme_dark directly.
    void set_theme_dark(bool dark) override { theme_dark = dark; }

    // Returns a copy of the list. QList shares its data until one side changes, so this is cheap,
    // and a later update_row does not alter a list that was handed out earlier.
    QList<ReviewRowView> rows() const override { return rows_; }
    void set_rows(const QList<ReviewRowView>& value) override {
        // Counts before the comparison, unlike the log entry below. Passing the same new list
        // twice gives two calls but one "rows" entry, which lets a test tell needless calls from
        // real changes.
        ++set_rows_calls;
        // Compares the lists element by element and in order, so the same rows in another order
        // count as a change.
        if (rows_ == value) return;
        rows_ = value;
        writes.push_back("rows");
    }
    // Replaces one row in place, found by its id and not by its position. The log and
    // set_rows_calls stay untouched, so a test can tell a single-row update from a new list. False
    // means that no row has this id; nothing is added then.
    bool update_row(const ReviewRowView& value) override {
        for (auto& r : rows_)
            if (r.row == value.row) {
                // Swaps in the whole row, not just the fields that differ, so the caller must pass
                // it complete. The first match ends the search; a second row with the same id
                // would keep its old content.
                r = value;
                return true;
            }
        return false;
    }

    QString header_title() const override { return header_title_; }
    // The pattern of the property setters below: an equal value returns early, otherwise the value
    // is stored and then logged under the property's name. A first write of the starting value is
    // therefore not logged; an empty title on a new fake leaves no entry.
    void set_header_title(const QString& value) override { if (header_title_ == value) return; header_title_ = value; writes.push_back("header_title"); }
    QString header_subtitle() const override { return header_subtitle_; }
    void set_header_subtitle(const QString& value) override { if (header_subtitle_ == value) return; header_subtitle_ = value; writes.push_back("header_subtitle"); }
    int redraw_counter() const override { return redraw_counter_; }
    // Just the last value is kept. To leave a trace in the log the new number must differ from the
    // stored one, so two increments give two entries while the same number twice gives one.
    void set_redraw_counter(int value) override { if (redraw_counter_ == value) return; redraw_counter_ = value; writes.push_back("redraw_counter"); }
    bool source_panel_visible() const override { return source_panel_visible_; }
    void set_source_panel_visible(bool value) override { if (source_panel_visible_ == value) return; source_panel_visible_ = value; writes.push_back("source_panel_visible"); }
    QString source_file_name() const override { return source_file_name_; }
    void set_source_file_name(const QString& value) override { if (source_file_name_ == value) return; source_file_name_ = value; writes.push_back("source_file_name"); }
    QString source_file_detail() const override { return source_file_detail_; }
    void set_source_file_detail(const QString& value) override { if (source_file_detail_ == value) return; source_file_detail_ = value; writes.push_back("source_file_detail"); }
    int import_mode() const override { return import_mode_; }
    void set_import_mode(int value) override { if (import_mode_ == value) return; import_mode_ = value; writes.push_back("import_mode"); }
    int filter_index() const override { return filter_index_; }
    // Stores the index and does no filtering; the rows stay as they are until set_rows is called.
    void set_filter_index(int value) override { if (filter_index_ == value) return; filter_index_ = value; writes.push_back("filter_index"); }
    int all_count() const override { return all_count_; }
    // The counts are kept as given and are not derived from the rows, so a test can catch counts
    // that disagree with the list.
    void set_all_count(int value) override { if (all_count_ == value) return; all_count_ = value; writes.push_back("all_count"); }
    int ready_count() const override { return ready_count_; }
    void set_ready_count(int value) override { if (ready_count_ == value) return; ready_count_ = value; writes.push_back("ready_count"); }
    int conflict_count() const override { return conflict_count_; }
    void set_conflict_count(int value) override { if (conflict_count_ == value) return; conflict_count_ = value; writes.push_back("conflict_count"); }
    int blocked_count() const override { return blocked_count_; }
    void set_blocked_count(int value) override { if (blocked_count_ == value) return; blocked_count_ = value; writes.push_back("blocked_count"); }
    QString search_text() const override { return search_text_; }
    // Like the filter index, this changes no rows by itself.
    void set_search_text(const QString& value) override { if (search_text_ == value) return; search_text_ = value; writes.push_back("search_text"); }
    int checked_count() const override { return checked_count_; }
    void set_checked_count(int value) override { if (checked_count_ == value) return; checked_count_ = value; writes.push_back("checked_count"); }
    QString checked_text() const override { return checked_text_; }
    void set_checked_text(const QString& value) override { if (checked_text_ == value) return; checked_text_ = value; writes.push_back("checked_text"); }
    bool all_checked() const override { return all_checked_; }
    // Not linked to checked_count: a fake can hold all_checked true with a count of 0 if that is
    // what was written.
    void set_all_checked(bool value) override { if (all_checked_ == value) return; all_checked_ = value; writes.push_back("all_checked"); }
    int selected_row() const override { return selected_row_; }
    // Accepts a row number without looking it up in the list, so a selection can outlive the row
    // it named.
    void set_selected_row(int value) override { if (selected_row_ == value) return; selected_row_ = value; writes.push_back("selected_row"); }
    QString detail_heading() const override { return detail_heading_; }
    void set_detail_heading(const QString& value) override { if (detail_heading_ == value) return; detail_heading_ = value; writes.push_back("detail_heading"); }
    QString detail_status() const override { return detail_status_; }
    void set_detail_status(const QString& value) override { if (detail_status_ == value) return; detail_status_ = value; writes.push_back("detail_status"); }
    int detail_status_tone() const override { return detail_status_tone_; }
    void set_detail_status_tone(int value) override { if (detail_status_tone_ == value) return; detail_status_tone_ = value; writes.push_back("detail_status_tone"); }
    QString detail_alias() const override { return detail_alias_; }
    void set_detail_alias(const QString& value) override { if (detail_alias_ == value) return; detail_alias_ = value; writes.push_back("detail_alias"); }
    QString detail_title() const override { return detail_title_; }
    void set_detail_title(const QString& value) override { if (detail_title_ == value) return; detail_title_ = value; writes.push_back("detail_title"); }
    QString detail_target() const override { return detail_target_; }
    void set_detail_target(const QString& value) override { if (detail_target_ == value) return; detail_target_ = value; writes.push_back("detail_target"); }
    QString detail_category() const override { return detail_category_; }
    void set_detail_category(const QString& value) override { if (detail_category_ == value) return; detail_category_ = value; writes.push_back("detail_category"); }
    int detail_choice() const override { return detail_choice_; }
    // Starts at 0, so choosing 0 on a new fake is no change and is not logged.
    void set_detail_choice(int value) override { if (detail_choice_ == value) return; detail_choice_ = value; writes.push_back("detail_choice"); }
    QString detail_message() const override { return detail_message_; }
    void set_detail_message(const QString& value) override { if (detail_message_ == value) return; detail_message_ = value; writes.push_back("detail_message"); }
    QString detail_note() const override { return detail_note_; }
    void set_detail_note(const QString& value) override { if (detail_note_ == value) return; detail_note_ = value; writes.push_back("detail_note"); }
    QString detail_existing() const override { return detail_existing_; }
    void set_detail_existing(const QString& value) override { if (detail_existing_ == value) return; detail_existing_ = value; writes.push_back("detail_existing"); }
    QString detail_incoming() const override { return detail_incoming_; }
    void set_detail_incoming(const QString& value) override { if (detail_incoming_ == value) return; detail_incoming_ = value; writes.push_back("detail_incoming"); }
    QString detail_error() const override { return detail_error_; }
    void set_detail_error(const QString& value) override { if (detail_error_ == value) return; detail_error_ = value; writes.push_back("detail_error"); }
    QString detail_hint() const override { return detail_hint_; }
    void set_detail_hint(const QString& value) override { if (detail_hint_ == value) return; detail_hint_ = value; writes.push_back("detail_hint"); }
    QString summary_text() const override { return summary_text_; }
    void set_summary_text(const QString& value) override { if (summary_text_ == value) return; summary_text_ = value; writes.push_back("summary_text"); }
    QString commit_hint() const override { return commit_hint_; }
    void set_commit_hint(const QString& value) override { if (commit_hint_ == value) return; commit_hint_ = value; writes.push_back("commit_hint"); }
    QString commit_text() const override { return commit_text_; }
    void set_commit_text(const QString& value) override { if (commit_text_ == value) return; commit_text_ = value; writes.push_back("commit_text"); }
    QString cancel_text() const override { return cancel_text_; }
    void set_cancel_text(const QString& value) override { if (cancel_text_ == value) return; cancel_text_ = value; writes.push_back("cancel_text"); }
    bool can_commit() const override { return can_commit_; }
    // Kept apart from busy: setting busy does not clear this, so a test sees whether the caller
    // switched both.
    void set_can_commit(bool value) override { if (can_commit_ == value) return; can_commit_ = value; writes.push_back("can_commit"); }
    bool busy() const override { return busy_; }
    void set_busy(bool value) override { if (busy_ == value) return; busy_ = value; writes.push_back("busy"); }
    bool confirm_visible() const override { return confirm_visible_; }
    // Hiding the confirmation leaves its texts and focus index as they were; a test that checks
    // for their reset is checking the caller.
    void set_confirm_visible(bool value) override { if (confirm_visible_ == value) return; confirm_visible_ = value; writes.push_back("confirm_visible"); }
    QString confirm_title() const override { return confirm_title_; }
    void set_confirm_title(const QString& value) override { if (confirm_title_ == value) return; confirm_title_ = value; writes.push_back("confirm_title"); }
    QString confirm_message() const override { return confirm_message_; }
    void set_confirm_message(const QString& value) override { if (confirm_message_ == value) return; confirm_message_ = value; writes.push_back("confirm_message"); }
    QString confirm_ok_text() const override { return confirm_ok_text_; }
    void set_confirm_ok_text(const QString& value) override { if (confirm_ok_text_ == value) return; confirm_ok_text_ = value; writes.push_back("confirm_ok_text"); }
    int confirm_focus_index() const override { return confirm_focus_index_; }
    // The starting value is -1, so a first write of 0 is a change and gets logged.
    void set_confirm_focus_index(int value) override { if (confirm_focus_index_ == value) return; confirm_focus_index_ = value; writes.push_back("confirm_focus_index"); }
    QString banner_title() const override { return banner_title_; }
    void set_banner_title(const QString& value) override { if (banner_title_ == value) return; banner_title_ = value; writes.push_back("banner_title"); }
    QString banner_text() const override { return banner_text_; }
    void set_banner_text(const QString& value) override { if (banner_text_ == value) return; banner_text_ = value; writes.push_back("banner_text"); }
    QString banner_action_text() const override { return banner_action_text_; }
    void set_banner_action_text(const QString& value) override { if (banner_action_text_ == value) return; banner_action_text_ = value; writes.push_back("banner_action_text"); }
    int banner_tone() const override { return banner_tone_; }
    void set_banner_tone(int value) override { if (banner_tone_ == value) return; banner_tone_ = value; writes.push_back("banner_tone"); }
    int banner_serial() const override { return banner_serial_; }
    // A banner with the same texts as before changes nothing in the text setters; a new serial
    // still leaves a "banner_serial" entry.
    void set_banner_serial(int value) override { if (banner_serial_ == value) return; banner_serial_ = value; writes.push_back("banner_serial"); }
    QString toast_text() const override { return toast_text_; }
    void set_toast_text(const QString& value) override { if (toast_text_ == value) return; toast_text_ = value; writes.push_back("toast_text"); }
    bool toast_visible() const override { return toast_visible_; }
    // Independent of the text and of the remaining time: neither shows or hides the toast here.
    void set_toast_visible(bool value) override { if (toast_visible_ == value) return; toast_visible_ = value; writes.push_back("toast_visible"); }
    qint64 toast_remaining_ms() const override { return toast_remaining_ms_; }
    // No clock runs in the fake. The value moves when the caller writes it, with one log entry for
    // each different number.
    void set_toast_remaining_ms(qint64 value) override { if (toast_remaining_ms_ == value) return; toast_remaining_ms_ = value; writes.push_back("toast_remaining_ms"); }

    // Where the row with this id is listed; -1 when it is not.
    int position_of(int id) const {
        // With rows whose ids are 7, 3 and 9, looking for 3 gives position 1 and looking for 4
        // gives -1. If an id occurs twice, the first position is returned.
        for (qsizetype i = 0; i < rows_.size(); ++i)
            if (rows_[i].row == id) return static_cast<int>(i);
        return -1;
    }
    // Keeps the listed order, so one comparison covers both which rows are shown and how they are
    // sorted: rows 7, 3 and 9 give {7, 3, 9}.
    std::vector<int> row_ids() const {
        std::vector<int> out;
        for (const auto& r : rows_) out.push_back(r.row);
        return out;
    }

    // Public so that a test can clear it between steps. On a new fake, set_busy(true) twice and
    // then set_busy(false) leaves "busy" two times, because the second call changed nothing.
    std::vector<std::string> writes;
    // Count calls, not effects: failed shows, hides of a hidden window and equal row lists are
    // included.
    int show_calls = 0, hide_calls = 0, set_rows_calls = 0;
    bool shown = false, fail_show = false, theme_dark = false;

private:
    // Private, so outside code changes it through set_rows and update_row.
    QList<ReviewRowView> rows_;
    // Starts as a null string, which QString treats as equal to an empty one, so writing "" first
    // is not logged. The same goes for the other strings here that have no starting text.
    QString header_title_{};
    QString header_subtitle_{};
    int redraw_counter_{0};
    bool source_panel_visible_{false};
    QString source_file_name_{};
    QString source_file_detail_{};
    int import_mode_{0};
    int filter_index_{0};
    int all_count_{0};
    int ready_count_{0};
    int conflict_count_{0};
    int blocked_count_{0};
    QString search_text_{};
    int checked_count_{0};
    // Starts with a text, so writing this same text first is not logged, while an empty string
    // would be.
    QString checked_text_{QStringLiteral("已选 0 条")};
    bool all_checked_{false};
    // Starts below the valid list positions, so selecting row 0 first counts as a change.
    int selected_row_{-1};
    QString detail_heading_{};
    QString detail_status_{};
    int detail_status_tone_{0};
    QString detail_alias_{};
    QString detail_title_{};
    QString detail_target_{};
    QString detail_category_{};
    int detail_choice_{0};
    QString detail_message_{};
    QString detail_note_{};
    QString detail_existing_{};
    QString detail_incoming_{};
    QString detail_error_{};
    QString detail_hint_{};
    QString summary_text_{};
    QString commit_hint_{};
    QString commit_text_{};
    // Has a starting text as well: a caller that sets this same label leaves no entry, and a test
    // should not wait for one.
    QString cancel_text_{QStringLiteral("取消")};
    bool can_commit_{false};
    bool busy_{false};
    bool confirm_visible_{false};
    QString confirm_title_{};
    QString confirm_message_{};
    QString confirm_ok_text_{};
    int confirm_focus_index_{-1};
    QString banner_title_{};
    QString banner_text_{};
    QString banner_action_text_{};
    int banner_tone_{0};
    int banner_serial_{0};
    QString toast_text_{};
    bool toast_visible_{false};
    qint64 toast_remaining_ms_{0};
};

}  // namespace murvale::app::testing
