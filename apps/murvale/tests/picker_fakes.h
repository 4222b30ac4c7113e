/*
 * Lets code written against picker::PickerView run without a real window. What that code sets
 * lands in public fields the test can read, and values the test writes into those fields are what
 * the getters return. Button presses go the other way, from the fields through the inherited
 * invoke_ methods to whatever the code under test has attached. Failures are arranged beforehand
 * through `show_error` and `placement_failures`.
 */
#pragma once
// A recording stand-in for the built-in browser's window: it keeps every property, counts the
// writes that matter, and lets a test press its buttons through the view's invokers.

#include "picker/picker_view.h"

#include <functional>
#include <string>
#include <vector>

namespace murvale::app::testing {

class FakePickerView final : public picker::PickerView {
public:
    void set_prompt_title(const std::string& t) override { prompt_title = t; }
    void set_folder_mode(bool on) override { folder_mode = on; }
    void set_replace_asked(bool on) override { asked_replace = on; }
    bool replace_asked() const override { return asked_replace; }
    std::string folder_path() const override { return folder; }
    void set_folder_path(const std::string& t) override { folder = t; }
    std::string search_text() const override { return search; }
    void set_search_text(const std::string& t) override { search = t; }
    std::string selected_path() const override { return selected; }
    void set_selected_path(const std::string& t) override { selected = t; }
    void set_current_folder(const std::string& t) override { current_folder = t; }
    void set_entries(const std::vector<std::string>& labels) override {
        entries = labels;
        ++entries_models;
        // An index into the old list means nothing in the new one, so it is cleared on every call,
        // even when the labels are the same.
        selected_index = -1;  // the window's change rule
    }
    void set_page_index(int i) override { page_index = i; }
    void set_page_count(int c) override { page_count = c; }
    bool loading() const override { return is_loading; }
    void set_loading(bool on) override { is_loading = on; }
    bool finished() const override { return is_finished; }
    void set_finished(bool on) override { is_finished = on; }
    std::string status_text() const override { return status; }
    void set_status_text(const std::string& t) override {
        status = t;
        // Keeps the whole sequence, repeats included, so a test can check a text that was soon
        // replaced.
        statuses.push_back(t);
    }
    int repaint_serial() const override { return serial; }
    void set_repaint_serial(int s) override { serial = s; }

    Status show_window() override {
        // With an error text set, showing fails and `visible` keeps its earlier value.
        if (!show_error.empty()) return make_error(show_error);
        visible = true;
        return {};
    }
    Status hide_window() override {
        visible = false;
        // Counts calls, not changes: hiding an already hidden window adds one too.
        ++hides;
        return {};
    }
    QWindow* toolkit_window() const override { return nullptr; }
    bool set_dark_scheme(bool d) override {
        dark = d;
        return true;
    }
    // The first `placement_failures` calls fail and later ones succeed: with 2, the calls counted
    // 1 and 2 return false and the third returns true; with 0 the first succeeds.
    bool fit_into_work_area(bool) override { return ++placements > placement_failures; }
    void bring_to_front() override { ++fronts; }
    // Only stored; a test raises the native event by calling `native_hook` itself, which must not
    // be empty then.
    void install_native_event_hook(std::function<void()> hook) override { native_hook = std::move(hook); }
    bool has_pending_paint() const override { return pending_paint; }

    // The buttons as the window presses them: each passes its box's current text.
    void press_go() { invoke_go_to_folder(folder); }
    void press_filter() { invoke_filter_by_name(search); }
    // Passes the path box as it stands, so a test imitates typing by writing `selected` before the
    // press.
    void press_ok() { invoke_accept(selected); }

    std::string prompt_title, folder, search, selected, current_folder, status, show_error;
    std::vector<std::string> entries, statuses;
    bool asked_replace = false;
    bool folder_mode = false, is_loading = false, is_finished = false, visible = false, dark = false;
    // Nothing in the fake changes this; the test decides whether a paint is outstanding.
    bool pending_paint = false;
    // A `selected_index` of -1 means no row is selected.
    int page_index = 0, page_count = 0, selected_index = -1, serial = 0, entries_models = 0;
    int hides = 0, placements = 0, placement_failures = 0, fronts = 0;
    std::function<void()> native_hook;
};

}  // namespace murvale::app::testing
