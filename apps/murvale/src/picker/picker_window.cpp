/*
 * Adapts the QML picker window to the PickerView interface. Setters and getters go straight to
 * named properties of the root object, with no copy kept here, so changes made by the window
 * itself are seen at once. In the other direction, signals of the root reach the adapter's slots
 * through connect_signals. The adapter owns the root and deletes it, and picker_window_factory
 * supplies finished adapters to the controller.
 */
#include "picker/picker_window.h"

#include "services/placement.h"
#include "shell/desktop_events.h"
#include "ui/item_tree.h"
#include "ui/window_root.h"
#include "ui/window_theme.h"

#include <QtCore/QEvent>
#include <QtQml/QQmlEngine>
#include <QtQuick/QQuickWindow>

namespace murvale::app::picker {

namespace {

constexpr const char* kWindowUrl = "qrc:/qt/qml/Murvale/PickerWindow.qml";

QString qs(const std::string& text) { return QString::fromStdString(text); }

// Every window of the program watches the same native event: an expose with something to draw.
class NativeEventHook final : public QObject {
public:
    // Parented to the window, so Qt deletes the filter together with it.
    NativeEventHook(QWindow* window, std::function<void()> hook) : QObject(window), window_(window), hook_(std::move(hook)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && event->type() == QEvent::Expose && hook_) {
            // The call runs on a copy because the hook might bring down the window and this object
            // with it; the callable must outlive its own call.
            auto copy = hook_;
            copy();
        }
        // Letting the event through is essential: a filtered expose would never reach the window,
        // and it would not be drawn.
        return false;
    }

private:
    QWindow* window_;
    std::function<void()> hook_;
};

}  // namespace

PickerWindow::PickerWindow(QObject* root) : root_(root) {
    root_->setProperty("bridge", QVariant::fromValue<QObject*>(this));
}

// Signals and the bridge are cut before the root is deleted, so that neither a late signal nor the
// markup reaches an adapter that is going away.
PickerWindow::~PickerWindow() {
    if (root_) {
        root_->disconnect(this);
        root_->setProperty("bridge", QVariant::fromValue<QObject*>(nullptr));
        delete root_.data();
    }
}

// Signals declared in QML have no C++ member to point to, so they are linked by signature text.
// The names and parameter types must match the markup exactly; a mismatch shows up at run time,
// not when compiling.
Status PickerWindow::connect_signals() {
    static const SignalLink links[] = {
        {SIGNAL(goToFolder(QString)), SLOT(window_go_to_folder(QString))},
        {SIGNAL(goUp()), SLOT(window_go_up())},
        {SIGNAL(filterByName(QString)), SLOT(window_filter_by_name(QString))},
        {SIGNAL(changePage(int)), SLOT(window_change_page(int))},
        {SIGNAL(openEntry(int)), SLOT(window_open_entry(int))},
        {SIGNAL(stopWaiting()), SLOT(window_stop_waiting())},
        {SIGNAL(cancel()), SLOT(window_cancel())},
        {SIGNAL(accept(QString)), SLOT(window_accept(QString))},
        {SIGNAL(closeRequested()), SLOT(window_close_requested())},
        {SIGNAL(statusTextChanged()), SLOT(window_status_text_changed())},
    };
    return connect_signal_links(root_.data(), this, links, "");
}

QQuickWindow* PickerWindow::quick_window() const { return qobject_cast<QQuickWindow*>(root_.data()); }
QObject* PickerWindow::root() const { return root_.data(); }

// Without a root this yields an invalid QVariant, which the getters turn into an empty string, 0
// or false.
QVariant PickerWindow::read(const char* name) const { return root_ ? root_->property(name) : QVariant(); }
void PickerWindow::write(const char* name, const QVariant& value) {
    // The name must be a property the markup declares: for an unknown one, Qt quietly creates a
    // dynamic property and the window shows nothing.
    if (root_) root_->setProperty(name, value);
}
std::string PickerWindow::read_text(const char* name) const { return read(name).toString().toStdString(); }
void PickerWindow::write_text(const char* name, const std::string& text) {
    const QString value = qs(text);
    // Compares first, so that writing the same text again causes no change signal. The typed
    // setters below do the same.
    if (read(name).toString() != value) write(name, value);
}

std::string PickerWindow::prompt_title() const { return read_text("promptTitle"); }
void PickerWindow::set_prompt_title(const std::string& text) { write_text("promptTitle", text); }
bool PickerWindow::folder_mode() const { return read("folderMode").toBool(); }
void PickerWindow::set_folder_mode(bool on) {
    if (folder_mode() != on) write("folderMode", on);
}
bool PickerWindow::replace_asked() const { return read("replaceAsked").toBool(); }
void PickerWindow::set_replace_asked(bool on) {
    if (read("replaceAsked").toBool() != on) write("replaceAsked", on);
}
std::string PickerWindow::folder_path() const { return read_text("folderPath"); }
void PickerWindow::set_folder_path(const std::string& text) { write_text("folderPath", text); }
std::string PickerWindow::search_text() const { return read_text("searchText"); }
void PickerWindow::set_search_text(const std::string& text) { write_text("searchText", text); }
std::string PickerWindow::selected_path() const { return read_text("selectedPath"); }
void PickerWindow::set_selected_path(const std::string& text) { write_text("selectedPath", text); }
std::string PickerWindow::current_folder() const { return read_text("currentFolder"); }
void PickerWindow::set_current_folder(const std::string& text) { write_text("currentFolder", text); }

std::vector<std::string> PickerWindow::entries() const {
    std::vector<std::string> out;
    for (const QVariant& v : read("entries").toList()) out.push_back(v.toString().toStdString());
    return out;
}
// Goes through the markup's setEntries function and, unlike the other setters, does not compare
// first, so an identical page still replaces the model. The argument is wrapped as QVariant
// because that is the type of an untyped QML function parameter.
void PickerWindow::set_entries(const std::vector<std::string>& labels) {
    if (!root_) return;
    QStringList list;
    list.reserve(static_cast<qsizetype>(labels.size()));
    for (const std::string& l : labels) list << qs(l);
    QMetaObject::invokeMethod(root_.data(), "setEntries", Q_ARG(QVariant, QVariant(list)));
}
int PickerWindow::page_index() const { return read("pageIndex").toInt(); }
void PickerWindow::set_page_index(int index) {
    if (page_index() != index) write("pageIndex", index);
}
int PickerWindow::page_count() const { return read("pageCount").toInt(); }
void PickerWindow::set_page_count(int count) {
    if (page_count() != count) write("pageCount", count);
}
int PickerWindow::selected_index() const { return read("selectedIndex").toInt(); }
void PickerWindow::set_selected_index(int index) {
    if (selected_index() != index) write("selectedIndex", index);
}
bool PickerWindow::loading() const { return read("loading").toBool(); }
void PickerWindow::set_loading(bool on) {
    if (loading() != on) write("loading", on);
}
bool PickerWindow::finished() const { return read("finished").toBool(); }
void PickerWindow::set_finished(bool on) {
    if (finished() != on) write("finished", on);
}
std::string PickerWindow::status_text() const { return read_text("statusText"); }
void PickerWindow::set_status_text(const std::string& text) { write_text("statusText", text); }
int PickerWindow::repaint_serial() const { return read("repaintTick").toInt(); }
// The controller passes the current number plus one, so the comparison lets each repaint request
// through.
void PickerWindow::set_repaint_serial(int serial) {
    if (repaint_serial() != serial) write("repaintTick", serial);
}

QString PickerWindow::entryName(const QString& label) const { return qs(invoke_entry_name(label.toStdString())); }

// The controller's handler invokes cancel and answers true, so the window stays up until the
// scheduled close hides it.
void PickerWindow::window_close_requested() {
    // No handler, or one that lets it go: the frame hides the window.
    if (!invoke_close_requested()) (void)hide_window();
}

QWindow* PickerWindow::toolkit_window() const { return quick_window(); }

// The reason alone: the controller puts its own sentence before it.
Status PickerWindow::show_window() { return show_toolkit_window(quick_window(), "窗口已不存在"); }
Status PickerWindow::hide_window() { return hide_toolkit_window(quick_window(), "窗口已不存在"); }
bool PickerWindow::set_dark_scheme(bool dark) { return set_picker_window_theme(root_.data(), dark); }
// False for a missing window makes place_window try again on a later turn.
bool PickerWindow::fit_into_work_area(bool centre) {
    QQuickWindow* w = quick_window();
    return w && fit_window_into_work_area(w, centre);
}
void PickerWindow::bring_to_front() { bring_window_to_front(quick_window()); }

void PickerWindow::install_native_event_hook(std::function<void()> hook) {
    QQuickWindow* w = quick_window();
    // The first hook stays; later calls are ignored, so one expose does not run several hooks.
    if (!w || native_hook_) return;
    native_hook_ = new NativeEventHook(w, std::move(hook));
    w->installEventFilter(native_hook_);
}
bool PickerWindow::has_pending_paint() const {
    // Inside an expose the window has something left to draw while it is exposed at all.
    QQuickWindow* w = quick_window();
    // Qt also sends an expose event when a window stops being visible. isExposed is false then, so
    // the controller's hook leaves the repaint number alone.
    return w && w->handle() && w->isExposed();
}

Result<std::unique_ptr<PickerWindow>> new_picker_window(QQmlEngine& engine) {
    // The reason alone: the controller puts its own sentence before it.
    auto root = create_window_root(engine, kWindowUrl, "");
    if (!root) return root.error();
    std::unique_ptr<PickerWindow> adapter(new PickerWindow(*root));
    // The adapter already owns the root here, so returning the error destroys both.
    if (Status linked = adapter->connect_signals(); !linked) return linked.error();
    install_item_tree_dump(*root, kPickerTreeFileVariable, QStringLiteral("picker."));
    return adapter;
}

std::function<Result<std::shared_ptr<PickerView>>()> picker_window_factory(QQmlEngine& engine) {
    // The factory may outlive the engine. QPointer turns null when the engine is destroyed, so a
    // late call returns an error instead of using a dangling reference.
    return [engine = QPointer<QQmlEngine>(&engine)]() -> Result<std::shared_ptr<PickerView>> {
        if (!engine) return make_error("界面引擎已关闭");
        auto made = new_picker_window(*engine);
        if (!made) return made.error();
        // Ownership passes from the unique pointer to a shared one, so the controller's handlers
        // can hold weak references.
        return std::shared_ptr<PickerView>(std::move(*made));
    };
}

}  // namespace murvale::app::picker
