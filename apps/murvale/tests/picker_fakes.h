#pragma once
// A recording stand-in for the built-in browser's window: it keeps every property, counts the
// writes that matter, and lets a test press its buttons through the installed handlers.

#include "picker/picker_view.h"

#include <functional>
#include <string>
#include <vector>

namespace murvale::app::testing {

class FakePickerView final : public picker::PickerView {
public:
    void set_prompt_title(const std::string& t) override { prompt_title = t; }
    void set_folder_mode(bool on) override { folder_mode = on; }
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
        statuses.push_back(t);
    }
    int repaint_serial() const override { return serial; }
    void set_repaint_serial(int s) override { serial = s; }

    void on_go_to_folder(std::function<void(const std::string&)> h) override { go_to_folder = std::move(h); }
    void on_go_up(std::function<void()> h) override { go_up = std::move(h); }
    void on_filter_by_name(std::function<void(const std::string&)> h) override { filter_by_name = std::move(h); }
    void on_change_page(std::function<void(int)> h) override { change_page = std::move(h); }
    void on_open_entry(std::function<void(int)> h) override { open_entry = std::move(h); }
    void on_entry_name(std::function<std::string(const std::string&)> h) override { entry_name = std::move(h); }
    void on_stop_waiting(std::function<void()> h) override { stop_waiting = std::move(h); }
    void on_cancel(std::function<void()> h) override { cancel = std::move(h); }
    void on_accept(std::function<void(const std::string&)> h) override { accept = std::move(h); }
    void invoke_cancel() override {
        if (cancel) cancel();
    }

    Status show() override {
        if (!show_error.empty()) return make_error(show_error);
        visible = true;
        return {};
    }
    void hide() override {
        visible = false;
        ++hides;
    }
    void on_close_requested(std::function<bool()> h) override { close_requested = std::move(h); }
    bool set_dark_scheme(bool d) override {
        dark = d;
        return true;
    }
    bool fit_into_work_area(bool) override { return ++placements > placement_failures; }
    void bring_to_front() override { ++fronts; }
    void install_native_event_hook(std::function<void()> hook) override { native_hook = std::move(hook); }
    bool has_pending_paint() const override { return pending_paint; }

    // The buttons as the window presses them: each passes its box's current text.
    void press_go() { go_to_folder(folder); }
    void press_filter() { filter_by_name(search); }
    void press_ok() { accept(selected); }

    std::string prompt_title, folder, search, selected, current_folder, status, show_error;
    std::vector<std::string> entries, statuses;
    bool folder_mode = false, is_loading = false, is_finished = false, visible = false, dark = false;
    bool pending_paint = false;
    int page_index = 0, page_count = 0, selected_index = -1, serial = 0, entries_models = 0;
    int hides = 0, placements = 0, placement_failures = 0, fronts = 0;

    std::function<void(const std::string&)> go_to_folder, filter_by_name, accept;
    std::function<void()> go_up, stop_waiting, cancel, native_hook;
    std::function<void(int)> change_page, open_entry;
    std::function<std::string(const std::string&)> entry_name;
    std::function<bool()> close_requested;
};

}  // namespace murvale::app::testing
