#pragma once
// The built-in file browser's window as its controller sees it. The window itself is
// PickerWindow.qml; this adapter is the only way in: one getter and one setter per property, and
// the window operations of PickerView; the window's signals raise PickerView's callbacks.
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
    void set_replace_asked(bool on) override;
    bool replace_asked() const override;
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

    // --- window operations -----------------------------------------------------------------------
    Status show_window() override;
    Status hide_window() override;
    QWindow* toolkit_window() const override;
    bool set_dark_scheme(bool dark) override;
    bool fit_into_work_area(bool centre) override;
    void bring_to_front() override;
    void install_native_event_hook(std::function<void()> hook) override;
    bool has_pending_paint() const override;

    // Told after each change of status_text (the test probes' trace).
    void watch_status_text(std::function<void()> handler) { status_watch_.install(std::move(handler)); }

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
    void window_status_text_changed() { status_watch_.invoke(); }

private:
    friend Result<std::unique_ptr<PickerWindow>> new_picker_window(QQmlEngine& engine);
    explicit PickerWindow(QObject* root);
    Status connect_signals();

    QVariant read(const char* name) const;
    void write(const char* name, const QVariant& value);
    std::string read_text(const char* name) const;
    void write_text(const char* name, const std::string& text);

    QPointer<QObject> root_;
    QObject* native_hook_ = nullptr;
    ViewCallback<void()> status_watch_;
};

// For tests that drive the real program from outside: the window's item tree dump (ui/item_tree.h).
inline constexpr const char* kPickerTreeFileVariable = "MURVALE_PICKER_TREE_FILE";

// Builds the window, hidden, with every property at its default, in `engine`. Fails when there is
// no GUI application or the window cannot be created.
Result<std::unique_ptr<PickerWindow>> new_picker_window(QQmlEngine& engine);

// What the browser controller installs: each call builds a new window in `engine`.
std::function<Result<std::shared_ptr<PickerView>>()> picker_window_factory(QQmlEngine& engine);

}  // namespace murvale::app::picker
