/*
 * Implements SettingsView on top of a QML root window. Getters and setters reach the QML
 * properties by name, and the root's signals come back through slots linked in connect_signals.
 * Two small forwarding views give the shell and the hotkey capture their own interfaces onto the
 * same window. new_settings_window creates the root, wraps it, links it and installs the repaint
 * hook, in that order; the factory wraps this for the controller. Without a root, property reads
 * give default values and writes do nothing.
 */
#include "settings/settings_window.h"

#include "ui/repaint_hook.h"
#include "ui/window_root.h"
#include "ui/window_theme.h"

#include <QtQml/QQmlEngine>
#include <QtQuick/QQuickWindow>

#include <algorithm>

namespace murvale::app {

namespace {

constexpr const char* kWindowUrl = "qrc:/qt/qml/Murvale/SettingsWindow.qml";
// Ends with the colon, so that a reason can be appended directly.
constexpr const char* kFailure = "无法创建设置窗口：";

}  // namespace

// --- the shell's views -------------------------------------------------------------------------

namespace settings_detail {

// The window builds both views from its own constructor and owns them. Their constructors may
// therefore store the reference but must not call through it, since the window is not complete
// yet.
ShellView::ShellView(SettingsWindow& window) : window_(window) {}
bool ShellView::saving() const { return window_.saving(); }
void ShellView::invoke_save_changed_setting(std::uint32_t index) {
    // The cap comes before the cast so that a large index stays a positive int: 4294967295 becomes
    // 1000, not -1. 1000 is still far above the last setting code, 9, so it is ignored like any
    // other unknown code.
    window_.invoke_save_setting(static_cast<int>(std::min<std::uint32_t>(index, 1000)));
}
bool ShellView::update_available() const { return window_.update_available(); }
double ShellView::content_height() const { return window_.content_height(); }
double ShellView::visible_height() const { return window_.visible_height(); }
double ShellView::update_section_top() const { return window_.update_section_top(); }
// The shell's offset is negative when the page is scrolled down, the window's position is
// positive: an offset of -120 becomes position 120. set_scroll_position then limits it to the
// page.
void ShellView::set_vertical_offset(double offset) { window_.set_scroll_position(-offset); }

HotkeyView::HotkeyView(SettingsWindow& window) : window_(window) {}
QString HotkeyView::hotkey_text() const { return window_.hotkey_text(); }
void HotkeyView::set_hotkey_text(const QString& text) { window_.set_hotkey_text(text); }
void HotkeyView::set_hotkey_status(const QString& text) { window_.set_hotkey_status(text); }
// Hotkey errors share the window's general error text, so a non-empty change here also raises the
// notice.
void HotkeyView::set_hotkey_error(const QString& text) { window_.set_error_text(text); }
bool HotkeyView::capturing() const { return window_.hotkey_recording(); }
void HotkeyView::set_capturing(bool on) { window_.set_hotkey_recording(on); }

}  // namespace settings_detail

// --- the adapter -------------------------------------------------------------------------------

SettingsWindow::SettingsWindow(QQuickWindow* root)
    : root_(root),
      shell_view_(std::make_unique<settings_detail::ShellView>(*this)),
      hotkey_view_(std::make_unique<settings_detail::HotkeyView>(*this)) {}

// The adapter owns the root and deletes it at once, not through the event loop. It must therefore
// not be destroyed from inside a signal the root is still emitting; the controller releases the
// window on the next turn for that.
SettingsWindow::~SettingsWindow() {
    // Handlers must not run while the window goes.
    if (root_) {
        // Cuts the root's own signals to this object before the delete, so nothing the root emits
        // while it is torn down reaches a half-destroyed adapter.
        root_->disconnect(this);
        delete root_.data();
    }
}

Status SettingsWindow::connect_signals() {
    // The signals are declared in QML and have no C++ member pointers, hence the string form. The
    // names and argument types are matched at run time: a misspelling compiles and shows up only
    // when the link is made.
    static const SignalLink links[] = {
        {SIGNAL(saveSetting(int)), SLOT(window_save_setting(int))},
        {SIGNAL(checkHotkey()), SLOT(window_check_hotkey())},
        {SIGNAL(openAbout()), SLOT(window_open_about())},
        {SIGNAL(checkUpdate()), SLOT(window_check_update())},
        {SIGNAL(copyUpdateCommand()), SLOT(window_copy_update_command())},
        {SIGNAL(openAccount()), SLOT(window_open_account())},
        {SIGNAL(openDownloadPage()), SLOT(window_open_download_page())},
        {SIGNAL(openIntegration()), SLOT(window_open_integration())},
        {SIGNAL(closeRequested()), SLOT(window_close_requested())},
    };
    return connect_signal_links(root_.data(), this, links, kFailure);
}

// The three accessors return the same object under different static types, or null without a root.
QQuickWindow* SettingsWindow::quick_window() const { return root_.data(); }
QObject* SettingsWindow::root() const { return root_.data(); }
QWindow* SettingsWindow::toolkit_window() const { return root_.data(); }

Status SettingsWindow::show_window() {
    // The joined string lives until the end of this full expression, so the pointer from c_str()
    // stays valid during the call.
    return show_toolkit_window(root_.data(), (std::string(kFailure) + "窗口已不存在").c_str());
}

Status SettingsWindow::hide_window() { return hide_toolkit_window(root_.data(), "无法隐藏设置窗口：窗口已不存在"); }

void SettingsWindow::set_theme_dark(bool dark) { set_settings_window_theme(root_.data(), dark); }

// An invalid QVariant converts to false, 0 or an empty string. Without a root, sound_enabled thus
// reads false although its initial value is true. A misspelled property name reads the same way,
// with no error.
QVariant SettingsWindow::read(const char* name) const { return root_ ? root_->property(name) : QVariant(); }
void SettingsWindow::write(const char* name, const QVariant& value) {
    // The result is not checked. For a name the root does not declare, setProperty adds a dynamic
    // property to the object, and the window shows no change.
    if (root_) root_->setProperty(name, value);
}
void SettingsWindow::call(const char* function, const QVariant& arg) {
    // Untyped parameters of a QML function are QVariant to the meta-object system, so the argument
    // has to be passed as QVariant for the function to be found.
    if (root_) QMetaObject::invokeMethod(root_.data(), function, Q_ARG(QVariant, arg));
}

double SettingsWindow::content_height() const { return read("pageContentHeight").toDouble(); }
double SettingsWindow::visible_height() const { return read("pageVisibleHeight").toDouble(); }
double SettingsWindow::update_section_top() const { return read("updateSectionTop").toDouble(); }
double SettingsWindow::scroll_position() const { return read("pageScrollY").toDouble(); }
void SettingsWindow::set_scroll_position(double value) {
    // Kept inside the page, as a scroll bar would.
    const double room = std::max(0.0, content_height() - visible_height());
    // With content 900 and visible height 600 the room is 300: 450 is stored as 300 and -20 as 0.
    // A page shorter than its visible area gets room 0; without the max above, the upper limit
    // would be negative, and clamp requires the lower limit not to exceed the upper one.
    write_if_changed<double>("pageScrollY", std::clamp(value, 0.0, room));
}

void SettingsWindow::activate_section(int k) {
    // Sections run from 0 to 4; any other number is dropped before it reaches QML.
    if (k >= 0 && k <= 4) call("activateSection", k);
}
void SettingsWindow::invoke_hotkey_button_clicked() {
    // Called directly, not through call(), because that always passes one argument and this
    // function takes none.
    if (root_) QMetaObject::invokeMethod(root_.data(), "hotkeyButtonClicked");
}
void SettingsWindow::invoke_toggle_hotkey_recording() {
    if (root_) QMetaObject::invokeMethod(root_.data(), "toggleHotkeyRecording");
}

// --- plain properties --------------------------------------------------------------------------

QString SettingsWindow::hotkey_text() const { return read("hotkeyText").toString(); }
// The literal is the only link to the QML property, so getter and setter must use the same name.
// The template argument is the type the getter converts to.
void SettingsWindow::set_hotkey_text(const QString& value) { write_if_changed<QString>("hotkeyText", value); }
QString SettingsWindow::hotkey_status() const { return read("hotkeyStatus").toString(); }
void SettingsWindow::set_hotkey_status(const QString& value) { write_if_changed<QString>("hotkeyStatus", value); }
bool SettingsWindow::hotkey_recording() const { return read("hotkeyRecording").toBool(); }
void SettingsWindow::set_hotkey_recording(bool value) { write_if_changed<bool>("hotkeyRecording", value); }
bool SettingsWindow::hotkey_edited() const { return read("hotkeyEdited").toBool(); }
void SettingsWindow::set_hotkey_edited(bool value) { write_if_changed<bool>("hotkeyEdited", value); }
bool SettingsWindow::saving() const { return read("saving").toBool(); }
void SettingsWindow::set_saving(bool value) { write_if_changed<bool>("saving", value); }
bool SettingsWindow::clear_on_hide() const { return read("clearOnHide").toBool(); }
void SettingsWindow::set_clear_on_hide(bool value) { write_if_changed<bool>("clearOnHide", value); }
bool SettingsWindow::sound_enabled() const { return read("soundEnabled").toBool(); }
void SettingsWindow::set_sound_enabled(bool value) { write_if_changed<bool>("soundEnabled", value); }
bool SettingsWindow::show_app_icons() const { return read("showAppIcons").toBool(); }
void SettingsWindow::set_show_app_icons(bool value) { write_if_changed<bool>("showAppIcons", value); }
bool SettingsWindow::account_entry_hidden() const { return read("accountEntryHidden").toBool(); }
void SettingsWindow::set_account_entry_hidden(bool value) { write_if_changed<bool>("accountEntryHidden", value); }
bool SettingsWindow::auto_check_updates() const { return read("autoCheckUpdates").toBool(); }
void SettingsWindow::set_auto_check_updates(bool value) { write_if_changed<bool>("autoCheckUpdates", value); }
int SettingsWindow::launcher_position_index() const { return read("launcherPositionIndex").toInt(); }
void SettingsWindow::set_launcher_position_index(int value) { write_if_changed<int>("launcherPositionIndex", value); }
int SettingsWindow::max_results_index() const { return read("maxResultsIndex").toInt(); }
void SettingsWindow::set_max_results_index(int value) { write_if_changed<int>("maxResultsIndex", value); }
int SettingsWindow::file_picker_index() const { return read("filePickerIndex").toInt(); }
void SettingsWindow::set_file_picker_index(int value) { write_if_changed<int>("filePickerIndex", value); }
int SettingsWindow::theme_index() const { return read("themeIndex").toInt(); }
void SettingsWindow::set_theme_index(int value) { write_if_changed<int>("themeIndex", value); }
QString SettingsWindow::error_text() const { return read("errorText").toString(); }
// Writing the text that is already there changes nothing, so the same error twice in a row raises
// one notice. The text has to be emptied in between to raise it again.
void SettingsWindow::set_error_text(const QString& value) { write_if_changed<QString>("errorText", value); }
QString SettingsWindow::notice_title() const { return read("noticeTitle").toString(); }
void SettingsWindow::set_notice_title(const QString& value) { write_if_changed<QString>("noticeTitle", value); }
QString SettingsWindow::notice_message() const { return read("noticeMessage").toString(); }
void SettingsWindow::set_notice_message(const QString& value) { write_if_changed<QString>("noticeMessage", value); }
int SettingsWindow::notice_serial() const { return read("noticeSerial").toInt(); }
// A new notice needs a higher number than the current one; writing the same number has no effect.
void SettingsWindow::set_notice_serial(int value) { write_if_changed<int>("noticeSerial", value); }
bool SettingsWindow::toast_visible() const { return read("toastVisible").toBool(); }
void SettingsWindow::set_toast_visible(bool value) { write_if_changed<bool>("toastVisible", value); }
QString SettingsWindow::toast_text() const { return read("toastText").toString(); }
void SettingsWindow::set_toast_text(const QString& value) { write_if_changed<QString>("toastText", value); }
QString SettingsWindow::app_version() const { return read("appVersion").toString(); }
void SettingsWindow::set_app_version(const QString& value) { write_if_changed<QString>("appVersion", value); }
bool SettingsWindow::update_available() const { return read("updateAvailable").toBool(); }
void SettingsWindow::set_update_available(bool value) { write_if_changed<bool>("updateAvailable", value); }
bool SettingsWindow::update_checking() const { return read("updateChecking").toBool(); }
void SettingsWindow::set_update_checking(bool value) { write_if_changed<bool>("updateChecking", value); }
QString SettingsWindow::update_status_text() const { return read("updateStatusText").toString(); }
void SettingsWindow::set_update_status_text(const QString& value) { write_if_changed<QString>("updateStatusText", value); }
QString SettingsWindow::update_version() const { return read("updateVersion").toString(); }
void SettingsWindow::set_update_version(const QString& value) { write_if_changed<QString>("updateVersion", value); }
QString SettingsWindow::update_detail() const { return read("updateDetail").toString(); }
void SettingsWindow::set_update_detail(const QString& value) { write_if_changed<QString>("updateDetail", value); }
QString SettingsWindow::update_download_url() const { return read("updateDownloadUrl").toString(); }
void SettingsWindow::set_update_download_url(const QString& value) { write_if_changed<QString>("updateDownloadUrl", value); }
QString SettingsWindow::update_command() const { return read("updateCommand").toString(); }
void SettingsWindow::set_update_command(const QString& value) { write_if_changed<QString>("updateCommand", value); }
int SettingsWindow::repaint_serial() const { return read("repaintTick").toInt(); }
// The QML property is named repaintTick. To force a repaint, write the current value plus one,
// since an equal value is not written.
void SettingsWindow::set_repaint_serial(int value) { write_if_changed<int>("repaintTick", value); }
// This text, versionText and updateButtonText are computed by bindings in QML and have no setter:
// a setProperty from here would replace the binding, and the text would stop following its
// sources.
QString SettingsWindow::hotkey_button_text() const { return read("hotkeyButtonText").toString(); }
QString SettingsWindow::version_text() const { return read("versionText").toString(); }
QString SettingsWindow::update_button_text() const { return read("updateButtonText").toString(); }
// This getter and the three after it are not declared in SettingsView, so the controller, which
// holds that interface, does not reach them.
int SettingsWindow::current_section() const { return read("currentSection").toInt(); }
QString SettingsWindow::hotkey_hint() const { return read("hotkeyHint").toString(); }
bool SettingsWindow::update_button_enabled() const { return read("updateButtonEnabled").toBool(); }
int SettingsWindow::toast_remaining_ms() const { return read("toastRemaining").toInt(); }

// --- building ----------------------------------------------------------------------------------

Result<std::unique_ptr<SettingsWindow>> new_settings_window(QQmlEngine& engine) {
    auto root = create_window_root(engine, kWindowUrl, kFailure);
    if (!root) return root.error();
    // From here on the adapter owns the root, so an early return below deletes the window together
    // with the adapter.
    std::unique_ptr<SettingsWindow> adapter(new SettingsWindow(*root));
    // A window whose signals could not be linked is never handed out, as its controls would not
    // reach the handlers.
    if (Status linked = adapter->connect_signals(); !linked) return linked.error();
    install_repaint_hook(*root);
    return adapter;
}

SettingsViewFactory settings_window_factory(QQmlEngine& engine) {
    // The factory is stored and may be called long after this function returns. A QPointer turns
    // null when the engine is destroyed, where a captured reference would dangle.
    return [engine = QPointer<QQmlEngine>(&engine)]() -> Result<std::unique_ptr<SettingsView>> {
        if (!engine) return make_error(std::string(kFailure) + "界面引擎已关闭");
        auto made = new_settings_window(*engine);
        if (!made) return made.error();
        // The conversion to the base pointer is spelled out because Result holds a SettingsView
        // pointer. The window is later deleted through that base, which works because its
        // destructor is virtual.
        return std::unique_ptr<SettingsView>(std::move(*made));
    };
}

}  // namespace murvale::app
