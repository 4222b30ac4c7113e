#pragma once
// The built-in file browser's window as its controller sees it: the properties it writes and
// reads, the callbacks it answers, and the few window operations it uses. Nothing else crosses
// between the two; the window itself (markup and adapter) implements this. The callbacks live in
// this base class, so that the adapter and a fake behave alike.

#include "murvale/core/result.h"
#include "ui/window_view.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace murvale::app::picker {

class PickerView : public WindowView {
public:
    // ---- properties (a setter that changes nothing emits nothing) ---------------------------
    virtual void set_prompt_title(const std::string& text) = 0;
    virtual void set_folder_mode(bool on) = 0;
    // "选择" becomes "替换" while the chosen file's replacement is being asked about.
    virtual void set_replace_asked(bool on) = 0;
    // The window drops the question as soon as the path is edited.
    virtual bool replace_asked() const = 0;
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
    MURVALE_VIEW_CALLBACK(go_to_folder, void(const std::string& path))
    MURVALE_VIEW_CALLBACK(go_up, void())
    MURVALE_VIEW_CALLBACK(filter_by_name, void(const std::string& text))
    MURVALE_VIEW_CALLBACK(change_page, void(int delta))
    MURVALE_VIEW_CALLBACK(open_entry, void(int row))
    MURVALE_VIEW_CALLBACK(stop_waiting, void())
    MURVALE_VIEW_CALLBACK(cancel, void())
    MURVALE_VIEW_CALLBACK(accept, void(const std::string& path))
    // The window's close request. The handler's answer: true leaves the window on screen; with no
    // handler the window hides.
    MURVALE_VIEW_CALLBACK(close_requested, bool())

    // The text a row shows beside its icon; with no handler, the label itself.
    void on_entry_name(std::function<std::string(const std::string&)> handler) { entry_name_.install(std::move(handler)); }
    std::string invoke_entry_name(const std::string& label) const {
        return entry_name_.installed() ? entry_name_.invoke(label) : label;
    }

    // ---- window operations -------------------------------------------------------------------
    // The Theme's dark flag, answering false when the window no longer exists (theme following
    // then drops its hook). set_theme_dark is the same without the answer.
    virtual bool set_dark_scheme(bool dark) = 0;
    void set_theme_dark(bool dark) final { (void)set_dark_scheme(dark); }
    // Into the work area of its monitor; false while it has no native window yet.
    virtual bool fit_into_work_area(bool centre) = 0;
    virtual void bring_to_front() = 0;
    // One hook on the native window event all windows watch; it never consumes the event.
    virtual void install_native_event_hook(std::function<void()> hook) = 0;
    virtual bool has_pending_paint() const = 0;

private:
    ViewCallback<std::string(const std::string&)> entry_name_;
};

}  // namespace murvale::app::picker
