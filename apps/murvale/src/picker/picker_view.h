#pragma once
// The built-in file browser's window as its controller sees it: the properties it writes and
// reads, the callbacks it answers, and the few window operations it uses. Nothing else crosses
// between the two; the window itself (markup and adapter) implements this.

#include "murvale/core/result.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace murvale::app::picker {

class PickerView {
public:
    virtual ~PickerView() = default;

    // ---- properties (a setter that changes nothing emits nothing) ---------------------------
    virtual void set_prompt_title(const std::string& text) = 0;
    virtual void set_folder_mode(bool on) = 0;
    virtual std::string folder_path() const = 0;
    virtual void set_folder_path(const std::string& text) = 0;
    virtual std::string search_text() const = 0;
    virtual void set_search_text(const std::string& text) = 0;
    virtual std::string selected_path() const = 0;
    virtual void set_selected_path(const std::string& text) = 0;
    virtual void set_current_folder(const std::string& text) = 0;
    // The row labels of the shown page; a new model also clears the row selection and scrolls
    // the list back to its top.
    virtual void set_entries(const std::vector<std::string>& labels) = 0;
    virtual void set_page_index(int index) = 0;
    virtual void set_page_count(int count) = 0;
    virtual bool loading() const = 0;
    virtual void set_loading(bool on) = 0;
    virtual bool finished() const = 0;
    virtual void set_finished(bool on) = 0;
    virtual std::string status_text() const = 0;
    virtual void set_status_text(const std::string& text) = 0;
    virtual int repaint_serial() const = 0;
    virtual void set_repaint_serial(int serial) = 0;

    // ---- callbacks: installers, and invokers for the window's own use ------------------------
    virtual void on_go_to_folder(std::function<void(const std::string&)> handler) = 0;
    virtual void on_go_up(std::function<void()> handler) = 0;
    virtual void on_filter_by_name(std::function<void(const std::string&)> handler) = 0;
    virtual void on_change_page(std::function<void(int)> handler) = 0;
    virtual void on_open_entry(std::function<void(int)> handler) = 0;
    virtual void on_entry_name(std::function<std::string(const std::string&)> handler) = 0;
    virtual void on_stop_waiting(std::function<void()> handler) = 0;
    virtual void on_cancel(std::function<void()> handler) = 0;
    virtual void on_accept(std::function<void(const std::string&)> handler) = 0;
    virtual void invoke_cancel() = 0;

    // ---- window operations -------------------------------------------------------------------
    virtual Status show() = 0;
    virtual void hide() = 0;
    // The handler's answer: true leaves the window on screen.
    virtual void on_close_requested(std::function<bool()> handler) = 0;
    // The Theme's dark flag; false when the window no longer exists.
    virtual bool set_dark_scheme(bool dark) = 0;
    // Into the work area of its monitor; false while it has no native window yet.
    virtual bool fit_into_work_area(bool centre) = 0;
    virtual void bring_to_front() = 0;
    // One hook on the native window event all windows watch; it never consumes the event.
    virtual void install_native_event_hook(std::function<void()> hook) = 0;
    virtual bool has_pending_paint() const = 0;
};

}  // namespace murvale::app::picker
