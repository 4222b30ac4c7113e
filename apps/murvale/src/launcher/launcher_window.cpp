/*
 * Wraps the launcher's QML window in typed C++ calls. Most state lives in properties of the QML
 * root: getters read them by name, setters write when the value differs, and actions run QML
 * functions through invoke(). Result rows and menu entries travel as model objects instead, built
 * here and handed over as pointers. new_launcher_window() creates the root, wraps it and links its
 * signals, in that order, and the adapter deletes the root when it is destroyed. Once the root is
 * gone, reads give empty values and writes and calls do nothing.
 */
#include "launcher/launcher_window.h"

#include "ui/item_tree.h"
#include "ui/window_root.h"
#include "ui/window_theme.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QIcon>
#include <QtQml/QQmlComponent>
#include <QtQml/QQmlEngine>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>

namespace murvale::app {

namespace {

constexpr const char* kWindowUrl = "qrc:/qt/qml/Murvale/LauncherWindow.qml";

}  // namespace

// `root` must not be null, since it is used here without a test; new_launcher_window() passes one
// that was created successfully. The two items are found by object name, so a rename in the QML
// leaves the pointer null and the key forwarding in eventFilter() stops for that item.
LauncherWindow::LauncherWindow(QObject* root) : root_(root) {
    search_text_input_ = root->findChild<QQuickItem*>(QStringLiteral("launcher.input"));
    key_scope_ = root->findChild<QQuickItem*>(QStringLiteral("key-scope"));
    // With the filter installed, eventFilter() sees the root's events before the root handles
    // them.
    root->installEventFilter(this);
    // This one model stays in place for the adapter's whole life. The property is written once
    // here, and later changes go through replace_rows(), so the list view is not given a new model
    // when the results change.
    shown_rows_ = new LauncherRowModel({}, this);
    write("shownRows", QVariant::fromValue<QObject*>(shown_rows_));
}

// Catches key presses and releases that reach the window while no item in it has the active focus,
// so that typing still lands in the search box. Returning false leaves the event to Qt's normal
// delivery; returning true ends it here.
bool LauncherWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched != root_ || (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease))
        return false;
    QQuickWindow* w = quick_window();
    if (!w || w->activeFocusItem() || !search_text_input_) return false;
    // Delivered to the search box the way the window would deliver it to its focus item: the box's
    // own handlers first, then the window's handler for what the box left alone.
    event->accept();
    QCoreApplication::sendEvent(search_text_input_, event);
    if (!event->isAccepted() && key_scope_) {
        // The search box left the event ignored, so it is marked accepted again before the second
        // delivery; otherwise the scope would start with a refusal that was not its own.
        event->accept();
        QCoreApplication::sendEvent(key_scope_, event);
    }
    // True even if both receivers ignored the key: it has been offered already, and false would
    // deliver it to the window as well.
    return true;
}

LauncherWindow::~LauncherWindow() {
    // The window owns nothing of ours; handlers must not run while it goes.
    if (root_) {
        // Disconnected before the delete, because destroying the root can still emit signals
        // towards this half-destroyed object. The models are children of the adapter and go later,
        // in the QObject destructor, so the QML root is gone before the models it shows.
        root_->disconnect(this);
        delete root_.data();
    }
}

// Ties the signals declared in the QML to the adapter's slots. The signatures are texts matched at
// run time, so a parameter type changed on one side still compiles and fails to connect when the
// window is created. A new QML signal needs its line here and a slot with the same parameter list.
Status LauncherWindow::connect_signals() {
    static const SignalLink links[] = {
        {SIGNAL(launchRow(int)), SLOT(window_launch_row(int))},
        {SIGNAL(launchRowAsAdmin(int)), SLOT(window_launch_row_as_admin(int))},
        {SIGNAL(openTerminalRow(int)), SLOT(window_open_terminal_row(int))},
        {SIGNAL(locateRow(int)), SLOT(window_locate_row(int))},
        {SIGNAL(copyRow(int)), SLOT(window_copy_row(int))},
        {SIGNAL(editRow(int)), SLOT(window_edit_row(int))},
        {SIGNAL(openMenu(int,double,double,double,bool)), SLOT(window_open_menu(int,double,double,double,bool))},
        {SIGNAL(menuAction(QString,int)), SLOT(window_menu_action(QString,int))},
        {SIGNAL(openExtraArgs()), SLOT(window_open_extra_args())},
        {SIGNAL(queryEdited(QString)), SLOT(window_query_edited(QString))},
        {SIGNAL(createFromQuery()), SLOT(window_create_from_query())},
        {SIGNAL(editFailedCommand()), SLOT(window_edit_failed_command())},
        {SIGNAL(openManager()), SLOT(window_open_manager())},
        {SIGNAL(openSettings()), SLOT(window_open_settings())},
        {SIGNAL(importCommands()), SLOT(window_import_commands())},
        {SIGNAL(discoverApps()), SLOT(window_discover_apps())},
        {SIGNAL(addSystemCommands()), SLOT(window_add_system_commands())},
        {SIGNAL(hideLauncher()), SLOT(window_hide_launcher())},
        {SIGNAL(resizeToContent()), SLOT(window_resize_to_content())},
        {SIGNAL(dragWindow()), SLOT(window_drag_window())},
        {SIGNAL(dismissElevatedNotice()), SLOT(window_dismiss_elevated_notice())},
        {SIGNAL(restartNormalRights()), SLOT(window_restart_normal_rights())},
    };
    return connect_signal_links(root_.data(), this, links, "无法创建启动器窗口：");
}

// Null when the root is gone, and also when it is not a QQuickWindow, so callers test the result
// before using it.
QQuickWindow* LauncherWindow::quick_window() const { return qobject_cast<QQuickWindow*>(root_.data()); }
QObject* LauncherWindow::root() const { return root_.data(); }
QWindow* LauncherWindow::toolkit_window() const { return quick_window(); }

// Success means that the request was passed on. Whether the window is on screen has to be read
// from is_shown().
Status LauncherWindow::show_window() {
    invoke_show_launcher();
    return ok_status();
}

Status LauncherWindow::hide_window() {
    invoke_hide_launcher();
    return ok_status();
}
// A missing window counts as hidden.
bool LauncherWindow::is_shown() const {
    const QQuickWindow* w = quick_window();
    return w && w->isVisible();
}

void LauncherWindow::set_theme_dark(bool dark) {
    if (root_) set_launcher_window_theme(*root_, dark);
}

// A property the root does not have, like a missing root, gives an invalid QVariant. The getters
// below then return 0, false or an empty string, so a misspelt name shows up as a default value
// and not as an error.
QVariant LauncherWindow::read(const char* name) const { return root_ ? root_->property(name) : QVariant(); }

// The name must match the QML declaration exactly: setProperty() with an unknown name adds a
// dynamic property to the object, which the QML bindings do not follow.
void LauncherWindow::write(const char* name, const QVariant& value) {
    if (root_) root_->setProperty(name, value);
}

// Calls a function of the QML root by name. Functions written in QML without type annotations take
// and return QVariant, so arguments and result are passed as that type. False means that the call
// did not take place: no root, no matching function, or more than two arguments.
bool LauncherWindow::invoke(const char* function, QVariant* result, const QVariantList& args) {
    if (!root_) return false;
    // The call needs somewhere to put the return value even when the caller passed no `result`.
    QVariant ignored;
    QVariant& ret = result ? *result : ignored;
    switch (args.size()) {
        case 0: return QMetaObject::invokeMethod(root_.data(), function, Q_RETURN_ARG(QVariant, ret));
        case 1: return QMetaObject::invokeMethod(root_.data(), function, Q_RETURN_ARG(QVariant, ret), Q_ARG(QVariant, args[0]));
        case 2:
            return QMetaObject::invokeMethod(root_.data(), function, Q_RETURN_ARG(QVariant, ret), Q_ARG(QVariant, args[0]),
                                             Q_ARG(QVariant, args[1]));
        // Three or more arguments are refused without a call; a function that needs them needs a
        // case of its own above.
        default: return false;
    }
}

// --- models ------------------------------------------------------------------------------------

void LauncherWindow::set_results(QList<LauncherRow> rows) {
    // Before `results` changes, so that what reacts to it finds the list showing the new rows.
    shown_rows_->replace_rows(rows);
    // The rows are moved only now, after replace_rows() got its copy; with the two steps swapped
    // the shown list would receive a moved-from list. The adapter is the parent, so the last model
    // is freed with it.
    auto* model = new LauncherRowModel(std::move(rows), this);
    // The old model is held until the property has been written, so `results` never points at a
    // deleted object.
    QPointer<LauncherRowModel> old = results_;
    results_ = model;
    write("results", QVariant::fromValue<QObject*>(model));
    // The window's bindings have let go of the old model by now.
    if (old) old->deleteLater();
}

// The same order as in set_results() with nothing to take the old model's place: the shown list is
// emptied, the property becomes null, and the model is released last. A second call returns at
// once.
void LauncherWindow::clear_results() {
    if (!results_) return;
    shown_rows_->replace_rows({});
    QPointer<LauncherRowModel> old = results_;
    results_ = nullptr;
    write("results", QVariant::fromValue<QObject*>(nullptr));
    // deleteLater() waits for the event loop, so code further up the stack that still uses the old
    // model can finish first.
    if (old) old->deleteLater();
}

// No model and an empty model both count as 0, so callers need not tell them apart.
int LauncherWindow::result_count() const { return results_ ? results_->count() : 0; }

// The range check is in the model's row(), so a bad index and cleared results give the same empty
// optional.
std::optional<LauncherRow> LauncherWindow::result_row(int index) const {
    return results_ ? results_->row(index) : std::nullopt;
}

// Exchanges the model as set_results() does, publishing the new one before the old one is
// released. There is no lasting second model here, so the menu is given a new model each time.
void LauncherWindow::set_menu_entries(QList<LauncherMenuEntry> entries) {
    auto* model = new LauncherMenuModel(std::move(entries), this);
    QPointer<LauncherMenuModel> old = menu_entries_;
    menu_entries_ = model;
    write("menuEntries", QVariant::fromValue<QObject*>(model));
    if (old) old->deleteLater();
}

// The member is cleared before the property is written, so whatever reacts to the write already
// finds no menu model on the C++ side.
void LauncherWindow::clear_menu_entries() {
    if (!menu_entries_) return;
    QPointer<LauncherMenuModel> old = menu_entries_;
    menu_entries_ = nullptr;
    write("menuEntries", QVariant::fromValue<QObject*>(nullptr));
    if (old) old->deleteLater();
}

// The row is kept on the C++ side for the comparison, while QML receives a map made from it at
// this moment. Changing failed_row_ by itself would therefore not reach the window; a change has
// to come through here.
void LauncherWindow::set_failed_row(const LauncherRow& value) {
    if (failed_row_ == value) return;
    failed_row_ = value;
    write("failedRow", value.to_variant_map());
}

// --- plain properties --------------------------------------------------------------------------

int LauncherWindow::selected_index() const { return read("selectedIndex").toInt(); }
// Setters compare with the live property and not with a C++ copy, because the QML side can change
// the value itself. If the user moved the highlight from 0 to 3, setting 0 is still written, where
// a remembered 0 would have skipped it.
void LauncherWindow::set_selected_index(int value) {
    if (selected_index() != value) write("selectedIndex", value);
}
qreal LauncherWindow::list_viewport_y() const { return read("listViewportY").toReal(); }
// An exact comparison is enough, since it only decides whether to write; the smallest difference
// is passed on.
void LauncherWindow::set_list_viewport_y(qreal value) {
    if (list_viewport_y() != value) write("listViewportY", value);
}
QString LauncherWindow::status_text() const { return read("statusText").toString(); }
// Set the text first and the details after it, as this call empties the details even when the text
// is unchanged. With text "A" and details "x", setting "A" again writes no text but still leaves
// the details empty.
void LauncherWindow::set_status_text(const QString& value) {
    if (status_text() != value) write("statusText", value);
    // Details belong to the sentence they were given with.
    set_status_details(QString());
}
QString LauncherWindow::status_details() const { return read("statusDetails").toString(); }
void LauncherWindow::set_status_details(const QString& value) {
    if (status_details() != value) write("statusDetails", value);
}
bool LauncherWindow::library_empty() const { return read("libraryEmpty").toBool(); }
void LauncherWindow::set_library_empty(bool value) {
    if (library_empty() != value) write("libraryEmpty", value);
}
bool LauncherWindow::all_disabled() const { return read("allDisabled").toBool(); }
void LauncherWindow::set_all_disabled(bool value) {
    if (all_disabled() != value) write("allDisabled", value);
}
bool LauncherWindow::launching() const { return read("launching").toBool(); }
void LauncherWindow::set_launching(bool value) {
    if (launching() != value) write("launching", value);
}
bool LauncherWindow::show_elevated_warning() const { return read("showElevatedWarning").toBool(); }
void LauncherWindow::set_show_elevated_warning(bool value) {
    if (show_elevated_warning() != value) write("showElevatedWarning", value);
}
QString LauncherWindow::info_title() const { return read("infoTitle").toString(); }
void LauncherWindow::set_info_title(const QString& value) {
    if (info_title() != value) write("infoTitle", value);
}
QString LauncherWindow::info_details() const { return read("infoDetails").toString(); }
void LauncherWindow::set_info_details(const QString& value) {
    if (info_details() != value) write("infoDetails", value);
}
bool LauncherWindow::info_details_open() const { return read("infoDetailsOpen").toBool(); }
void LauncherWindow::set_info_details_open(bool value) {
    if (info_details_open() != value) write("infoDetailsOpen", value);
}
int LauncherWindow::info_serial() const { return read("infoSerial").toInt(); }
// Setting the current number again writes nothing, so QML sees a change only when the number
// differs from the last one.
void LauncherWindow::set_info_serial(int value) {
    if (info_serial() != value) write("infoSerial", value);
}
bool LauncherWindow::extra_args_open() const { return read("extraArgsOpen").toBool(); }
void LauncherWindow::set_extra_args_open(bool value) {
    if (extra_args_open() != value) write("extraArgsOpen", value);
}
bool LauncherWindow::play_hide_cue() const { return read("playHideCue").toBool(); }
// hide_launcher() reads this flag and then sets it to false, so a request has to be made before
// the hide and counts for that one.
void LauncherWindow::set_play_hide_cue(bool value) {
    if (play_hide_cue() != value) write("playHideCue", value);
}
bool LauncherWindow::input_suspended() const { return read("inputSuspended").toBool(); }
void LauncherWindow::set_input_suspended(bool value) {
    if (input_suspended() != value) write("inputSuspended", value);
}
bool LauncherWindow::menu_open() const { return read("menuOpen").toBool(); }
void LauncherWindow::set_menu_open(bool value) {
    if (menu_open() != value) write("menuOpen", value);
}
int LauncherWindow::menu_row() const { return read("menuRow").toInt(); }
void LauncherWindow::set_menu_row(int value) {
    if (menu_row() != value) write("menuRow", value);
}
qreal LauncherWindow::menu_left() const { return read("menuLeft").toReal(); }
void LauncherWindow::set_menu_left(qreal value) {
    if (menu_left() != value) write("menuLeft", value);
}
qreal LauncherWindow::menu_anchor_top() const { return read("menuAnchorTop").toReal(); }
void LauncherWindow::set_menu_anchor_top(qreal value) {
    if (menu_anchor_top() != value) write("menuAnchorTop", value);
}
qreal LauncherWindow::menu_anchor_bottom() const { return read("menuAnchorBottom").toReal(); }
void LauncherWindow::set_menu_anchor_bottom(qreal value) {
    if (menu_anchor_bottom() != value) write("menuAnchorBottom", value);
}
qreal LauncherWindow::menu_height() const { return read("menuHeight").toReal(); }
void LauncherWindow::set_menu_height(qreal value) {
    if (menu_height() != value) write("menuHeight", value);
}
bool LauncherWindow::menu_from_keyboard() const { return read("menuFromKeyboard").toBool(); }
void LauncherWindow::set_menu_from_keyboard(bool value) {
    if (menu_from_keyboard() != value) write("menuFromKeyboard", value);
}
int LauncherWindow::menu_focus_index() const { return read("menuFocusIndex").toInt(); }
void LauncherWindow::set_menu_focus_index(int value) {
    if (menu_focus_index() != value) write("menuFocusIndex", value);
}
qreal LauncherWindow::max_window_height() const { return read("maxWindowHeight").toReal(); }
void LauncherWindow::set_max_window_height(qreal value) {
    if (max_window_height() != value) write("maxWindowHeight", value);
}
QString LauncherWindow::query() const { return read("query").toString(); }
// Writes the property and nothing else. build_rows() takes its search text from query(), so the
// new text has to be in place before a refresh runs.
void LauncherWindow::set_query(const QString& value) {
    if (query() != value) write("query", value);
}
QString LauncherWindow::extra_args_text() const { return read("extraArgsText").toString(); }
void LauncherWindow::set_extra_args_text(const QString& value) {
    if (extra_args_text() != value) write("extraArgsText", value);
}
QString LauncherWindow::clipboard_text() const { return read("clipboardText").toString(); }
void LauncherWindow::set_clipboard_text(const QString& value) {
    if (clipboard_text() != value) write("clipboardText", value);
}
// The getters from here on have no setter beside them: C++ reads these values and the QML side
// decides them. Read them after the properties they may depend on have been written, and do not
// keep them across such a write.
qreal LauncherWindow::window_width() const { return read("windowWidth").toReal(); }
qreal LauncherWindow::window_target_height() const { return read("windowTargetHeight").toReal(); }
qreal LauncherWindow::list_preferred_height() const { return read("listPreferredHeight").toReal(); }
qreal LauncherWindow::content_height() const { return read("contentHeight").toReal(); }
qreal LauncherWindow::content_height_without_list() const { return read("contentHeightWithoutList").toReal(); }
qreal LauncherWindow::menu_overflow_height() const { return read("menuOverflowHeight").toReal(); }
qreal LauncherWindow::body_max_height() const { return read("bodyMaxHeight").toReal(); }
qreal LauncherWindow::body_min_height() const { return read("bodyMinHeight").toReal(); }
qreal LauncherWindow::list_viewport_height() const { return read("listViewportHeight").toReal(); }
bool LauncherWindow::can_launch() const { return read("canLaunch").toBool(); }
bool LauncherWindow::launch_with_args_hover() const { return read("launchWithArgsHover").toBool(); }
bool LauncherWindow::launch_with_args_pressed() const { return read("launchWithArgsPressed").toBool(); }
int LauncherWindow::status_tone() const { return read("statusTone").toInt(); }
QString LauncherWindow::count_text() const { return read("countText").toString(); }
// Either source is enough. With ime_reported_ false and the property true the answer is still
// true, so composing has ended only when both say so.
bool LauncherWindow::ime_composing() const { return ime_reported_ || read("imeComposing").toBool(); }

// Gives the point (0, 0) when the property cannot be read.
QPointF LauncherWindow::list_origin() const { return read("listOrigin").toPointF(); }

// --- internal callbacks and window functions ---------------------------------------------------

void LauncherWindow::invoke_manage_clicked() { invoke("manageClicked"); }
// These forwarders drop the result of invoke(), so a call after the root is gone, or to a name the
// QML does not have, passes without telling the caller.
void LauncherWindow::invoke_manage_requested() { invoke("manageRequested"); }
void LauncherWindow::invoke_settings_clicked() { invoke("settingsClicked"); }
void LauncherWindow::invoke_settings_requested() { invoke("settingsRequested"); }
void LauncherWindow::invoke_drag_handle_pressed() { invoke("dragHandlePressed"); }
void LauncherWindow::invoke_accept_input() { invoke("acceptInput"); }
void LauncherWindow::invoke_launch_selected() { invoke("launchSelected"); }

void LauncherWindow::scroll_to_selected() { invoke("scrollToSelected"); }
// Only the step is sent; the row it leads to is decided by the QML function, so the limits at both
// ends of the list belong there.
void LauncherWindow::move_selection(int delta) { invoke("moveSelection", nullptr, {delta}); }
void LauncherWindow::move_menu_focus(int delta) { invoke("moveMenuFocus", nullptr, {delta}); }
void LauncherWindow::activate_menu_entry(int index) { invoke("activateMenuEntry", nullptr, {index}); }

// True only when the function was called and also returned true. The call runs first, so
// `accepted` is filled before it is read, and a function that returns nothing counts as not
// accepted. The modifiers go over as a plain integer that script can test bit by bit.
bool LauncherWindow::handle_shortcut_key(int key, Qt::KeyboardModifiers modifiers) {
    QVariant accepted;
    return invoke("handleShortcutKey", &accepted, {key, modifiers.toInt()}) && accepted.toBool();
}

// Keeps the same contract as handle_shortcut_key(): a false answer covers both a refused key and a
// call that could not be made.
bool LauncherWindow::handle_menu_key(int key, Qt::KeyboardModifiers modifiers) {
    QVariant accepted;
    return invoke("handleMenuKey", &accepted, {key, modifiers.toInt()}) && accepted.toBool();
}

// show_launcher() calls this after the placement succeeded and before it brings the window to the
// front.
void LauncherWindow::focus_input() { invoke("focusInput"); }
void LauncherWindow::focus_extra_args() { invoke("focusExtraArgs"); }
void LauncherWindow::copy_clipboard_selection() { invoke("copyClipboardSelection"); }

// --- construction ------------------------------------------------------------------------------

void prepare_launcher_window(QQmlEngine& engine) {
    // Window types need a QGuiApplication. With a plain QCoreApplication, or no application at
    // all, the cast gives null and nothing is loaded.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
    // The import path has to be set before the component is made, because loading it resolves its
    // imports.
    add_qml_import_path(engine);
    // The engine keeps the compiled types for the component made later from the same address.
    QQmlComponent component(&engine, QUrl(QString::fromLatin1(kWindowUrl)));
}

// Returns a window that is fully linked, or the error of the step that failed. The window itself
// is not shown here.
Result<std::unique_ptr<LauncherWindow>> new_launcher_window(QQmlEngine& engine) {
    auto root = create_window_root(engine, kWindowUrl, "无法创建启动器窗口：");
    if (!root) return root.error();
    QQuickWindow* window = *root;
    // From here the adapter owns the root. If linking fails, the early return destroys the
    // adapter, and its destructor deletes the window too.
    std::unique_ptr<LauncherWindow> adapter(new LauncherWindow(window));
    if (Status linked = adapter->connect_signals(); !linked) return linked.error();
    // Reached only after linking succeeded, so a window about to be thrown away is not given the
    // dump.
    install_item_tree_dump(window, kLauncherTreeFileVariable, QStringLiteral("launcher."));
    return adapter;
}

// The property is written first, so a handler started by the second call already reads the new
// text from query(). The explicit call is made even when the text equals the current query and
// set_query() therefore writes nothing.
void launcher_window_probe(LauncherWindow& window, const QString& text) {
    window.set_query(text);
    window.invoke_query_changed(text);
}

}  // namespace murvale::app
