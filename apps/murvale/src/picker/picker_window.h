#pragma once
// The built-in file browser's window as its controller sees it. The window itself is
// PickerWindow.qml; this adapter is the only way in: one getter and one setter per property, one
// installer (on_...) and one invoker (invoke_...) per callback, and the window operations of
// PickerView.
//
// - Setters change nothing when the value is already there, so nothing re-evaluates; set_entries
//   is the exception: every call is a new model (the selection clears, the list goes to its top).
// - Installing a handler replaces the previous one; a callback without a handler does nothing.
// - UI thread only.

#include "murvale/core/result.h"
#include "picker/picker_view.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QQmlEngine;
class QQuickWindow;

namespace murvale::app::picker {

class PickerWindow final : public QObject, public PickerView {
    Q_OBJECT

public:
    ~PickerWindow() override;

    QQuickWindow* quick_window() const;
    QObject* root() const;

    // --- properties ------------------------------------------------------------------------------
    std::string prompt_title() const;
    void set_prompt_title(const std::string& text) override;
    bool folder_mode() const;
    void set_folder_mode(bool on) override;
    std::string folder_path() const override;
    void set_folder_path(const std::string& text) override;
    std::string search_text() const override;
    void set_search_text(const std::string& text) override;
    std::string selected_path() const override;
    void set_selected_path(const std::string& text) override;
    std::string current_folder() const;
    void set_current_folder(const std::string& text) override;
    std::vector<std::string> entries() const;
    void set_entries(const std::vector<std::string>& labels) override;
    int page_index() const;
    void set_page_index(int index) override;
    int page_count() const;
    void set_page_count(int count) override;
    int selected_index() const;
    void set_selected_index(int index);
    bool loading() const override;
    void set_loading(bool on) override;
    bool finished() const override;
    void set_finished(bool on) override;
    std::string status_text() const override;
    void set_status_text(const std::string& text) override;
    int repaint_serial() const override;
    void set_repaint_serial(int serial) override;

    // --- callbacks -------------------------------------------------------------------------------
    void on_go_to_folder(std::function<void(const std::string&)> handler) override { go_to_folder_ = std::move(handler); }
    void invoke_go_to_folder(const std::string& path) { call(go_to_folder_, path); }
    void on_go_up(std::function<void()> handler) override { go_up_ = std::move(handler); }
    void invoke_go_up() { call(go_up_); }
    void on_filter_by_name(std::function<void(const std::string&)> handler) override { filter_by_name_ = std::move(handler); }
    void invoke_filter_by_name(const std::string& text) { call(filter_by_name_, text); }
    void on_change_page(std::function<void(int)> handler) override { change_page_ = std::move(handler); }
    void invoke_change_page(int delta) { call(change_page_, delta); }
    void on_open_entry(std::function<void(int)> handler) override { open_entry_ = std::move(handler); }
    void invoke_open_entry(int row) { call(open_entry_, row); }
    void on_entry_name(std::function<std::string(const std::string&)> handler) override { entry_name_ = std::move(handler); }
    std::string invoke_entry_name(const std::string& label) const;
    void on_stop_waiting(std::function<void()> handler) override { stop_waiting_ = std::move(handler); }
    void invoke_stop_waiting() { call(stop_waiting_); }
    void on_cancel(std::function<void()> handler) override { cancel_ = std::move(handler); }
    void invoke_cancel() override { call(cancel_); }
    void on_accept(std::function<void(const std::string&)> handler) override { accept_ = std::move(handler); }
    void invoke_accept(const std::string& path) { call(accept_, path); }

    // --- window operations -----------------------------------------------------------------------
    Status show() override;
    void hide() override;
    void on_close_requested(std::function<bool()> handler) override { close_requested_ = std::move(handler); }
    bool set_dark_scheme(bool dark) override;
    bool fit_into_work_area(bool centre) override;
    void bring_to_front() override;
    void install_native_event_hook(std::function<void()> hook) override;
    bool has_pending_paint() const override;

    // Told after each change of status_text (the test probes' trace).
    void watch_status_text(std::function<void()> handler) { status_watch_ = std::move(handler); }

    // Asked by the rows for the text beside their icon.
    Q_INVOKABLE QString entryName(const QString& label) const;

private Q_SLOTS:
    void window_go_to_folder(const QString& path) { invoke_go_to_folder(path.toStdString()); }
    void window_go_up() { invoke_go_up(); }
    void window_filter_by_name(const QString& text) { invoke_filter_by_name(text.toStdString()); }
    void window_change_page(int delta) { invoke_change_page(delta); }
    void window_open_entry(int row) { invoke_open_entry(row); }
    void window_stop_waiting() { invoke_stop_waiting(); }
    void window_cancel() { invoke_cancel(); }
    void window_accept(const QString& path) { invoke_accept(path.toStdString()); }
    void window_close_requested();
    void window_status_text_changed() { call(status_watch_); }

private:
    friend Result<std::unique_ptr<PickerWindow>> new_picker_window(QQmlEngine& engine);
    explicit PickerWindow(QObject* root);
    Status connect_signals();

    QVariant read(const char* name) const;
    void write(const char* name, const QVariant& value);
    std::string read_text(const char* name) const;
    void write_text(const char* name, const std::string& text);

    template <class F, class... A>
    static void call(const F& handler, A&&... args) {
        if (!handler) return;
        auto copy = handler;  // a handler may install another one while it runs
        copy(std::forward<A>(args)...);
    }

    QPointer<QObject> root_;
    QObject* native_hook_ = nullptr;
    std::function<void(const std::string&)> go_to_folder_, filter_by_name_, accept_;
    std::function<void()> go_up_, stop_waiting_, cancel_, status_watch_;
    std::function<void(int)> change_page_, open_entry_;
    std::function<std::string(const std::string&)> entry_name_;
    std::function<bool()> close_requested_;
};

// For tests that drive the real program from outside: the window's item tree dump (ui/item_tree.h).
inline constexpr const char* kPickerTreeFileVariable = "MURVALE_PICKER_TREE_FILE";

// Builds the window, hidden, with every property at its default, in `engine`. Fails when there is
// no GUI application or the window cannot be created.
Result<std::unique_ptr<PickerWindow>> new_picker_window(QQmlEngine& engine);

// The toolkit window: placement, the front and the native hook go through it.
QQuickWindow* picker_window_handle(PickerWindow& window);

// What the browser controller installs: each call builds a new window in `engine`.
std::function<Result<std::shared_ptr<PickerView>>()> picker_window_factory(QQmlEngine& engine);

}  // namespace murvale::app::picker
