/*
 * Loads a QML window and lets C++ code drive it through typed getters and setters. Plain values
 * are not cached here: read and write go by name to properties of the QML root, while rows and
 * labels travel in list models that the adapter owns and the window shows. User actions come back
 * the other way, as signals of the root that connect_signals ties to slots raising the ManagerView
 * callbacks. Creation has a fixed order in new_manager_window: the root first, then the adapter
 * that takes it over, then the signal links. Once the window is gone, reads give empty values and
 * writes do nothing.
 */
#include "manager/manager_window.h"

#include "services/icon_rows.h"
#include "ui/item_tree.h"
#include "ui/window_root.h"
#include "ui/window_theme.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QIcon>
#include <QtQml/QQmlComponent>
#include <QtQml/QQmlEngine>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>

#include <algorithm>

namespace murvale::app {

namespace {

// A qrc: address is read from the resources built into the program, not from disk, so the QML
// module has to be linked in under this path.
constexpr const char* kWindowUrl = "qrc:/qt/qml/Murvale/ManagerWindow.qml";

// Brings `model` to `rows` changing only the rows between the unchanged start and the unchanged
// end: those are relabelled, and the surplus removed or the missing inserted there.
void update_rows_in_place(QStringListModel& model, const QStringList& rows) {
    const QStringList old = model.stringList();
    // Rows that match at the start. For old [A, B, C, D] and rows [A, X, D] this stops at 1.
    qsizetype head = 0;
    while (head < old.size() && head < rows.size() && old[head] == rows[head]) ++head;
    qsizetype tail = 0;
    // The bounds leave out the rows already counted in head, so the two runs cannot overlap. With
    // old [a, a] and rows [a, a, a], head is 2 and tail stays 0, giving one row to add; without
    // the bound tail would reach 2 as well and the counts below would turn negative.
    while (tail < old.size() - head && tail < rows.size() - head &&
           old[old.size() - 1 - tail] == rows[rows.size() - 1 - tail])
        ++tail;
    // The differing middle of each list. For [A, B, C, D] and [A, X, D], head and tail are both 1,
    // so removed is 2 (B, C) and added is 1 (X).
    const qsizetype removed = old.size() - head - tail;
    const qsizetype added = rows.size() - head - tail;
    // Rows present in both middles keep their place and only change text; just the difference in
    // length is removed or inserted. In the example B becomes X, and row 2, which held C, is then
    // removed.
    const qsizetype relabelled = std::min(removed, added);
    for (qsizetype i = 0; i < relabelled; ++i) model.setData(model.index(static_cast<int>(head + i)), rows[head + i]);
    // First row after the relabelled ones, where the two middles stop pairing up.
    // QAbstractItemModel counts rows in int, hence the casts.
    const int at = static_cast<int>(head + relabelled);
    if (removed > added) {
        model.removeRows(at, static_cast<int>(removed - added));
    } else if (added > removed) {
        // QStringListModel inserts empty strings, so the new rows need their text set afterwards.
        // Going from [A, D] to [A, B, C, D] inserts two blank rows at 1, which then become B and
        // C.
        model.insertRows(at, static_cast<int>(added - removed));
        for (qsizetype i = relabelled; i < added; ++i) model.setData(model.index(static_cast<int>(head + i)), rows[head + i]);
    }
}

}  // namespace

// Takes over the root: the destructor deletes it. Linking the signals is left to connect_signals,
// because that step can fail and a constructor has no Status to return.
ManagerWindow::ManagerWindow(QObject* root) : root_(root) {
    // The models are children of the adapter, so ~QObject frees them after the destructor body has
    // already deleted the window that shows them.
    args_model_ = new QStringListModel(this);
    extra_aliases_model_ = new QStringListModel(this);
    // The window receives the model itself and not a copy of its strings, so later changes to the
    // model reach the view without another write of this property.
    write("draftArgsModel", QVariant::fromValue<QObject*>(args_model_));
    write("draftExtraAliasesModel", QVariant::fromValue<QObject*>(extra_aliases_model_));
    category_model_ = new QStringListModel(this);
    // Starts empty; set_category_options fills it and keeps it in step with the categoryOptions
    // property.
    write("categoryModel", QVariant::fromValue<QObject*>(category_model_));
}

// Deletes the window in the body, before the base class frees the models and rows that are
// children of this object, so the QML items do not outlive the data they show. root_ is a QPointer
// and is null if something else has already destroyed the window.
ManagerWindow::~ManagerWindow() {
    // No handler may run while the window goes.
    if (root_) {
        // Cuts the links from the root to this adapter, so a signal raised during the deletion
        // below reaches no slot.
        root_->disconnect(this);
        delete root_.data();
    }
}

// Must succeed before the window is handed out, since it is the path by which user actions reach
// the ManagerView callbacks. The returned Status carries any failure to new_manager_window.
Status ManagerWindow::connect_signals() {
    // The signals are declared in QML, where the C++ compiler cannot see them, so they are linked
    // by text and a mismatch shows up only at run time. A new action needs a signal on the QML
    // root, a row here and a window_ slot in the header, with the same parameter types. A slot
    // taking const QString& is written as QString, the normalized form Qt looks up.
    static const SignalLink links[] = {
        {SIGNAL(newCommand()), SLOT(window_newCommand())},
        {SIGNAL(importCommands()), SLOT(window_importCommands())},
        {SIGNAL(exportAll()), SLOT(window_exportAll())},
        {SIGNAL(discoverFromFolder()), SLOT(window_discoverFromFolder())},
        {SIGNAL(openIntegration()), SLOT(window_openIntegration())},
        {SIGNAL(openBackups()), SLOT(window_openBackups())},
        {SIGNAL(addSystemCommands()), SLOT(window_addSystemCommands())},
        {SIGNAL(openAbout()), SLOT(window_openAbout())},
        {SIGNAL(filterEdited(QString)), SLOT(window_filterEdited(QString))},
        {SIGNAL(rowClicked(int)), SLOT(window_rowClicked(int))},
        {SIGNAL(rowChecked(int,bool)), SLOT(window_rowChecked(int,bool))},
        {SIGNAL(toggleBatchMode()), SLOT(window_toggleBatchMode())},
        {SIGNAL(selectAll(bool)), SLOT(window_selectAll(bool))},
        {SIGNAL(bulkSetEnabled(bool)), SLOT(window_bulkSetEnabled(bool))},
        {SIGNAL(bulkSetCategory()), SLOT(window_bulkSetCategory())},
        {SIGNAL(exportSelected()), SLOT(window_exportSelected())},
        {SIGNAL(bulkDelete()), SLOT(window_bulkDelete())},
        {SIGNAL(draftEdited()), SLOT(window_draftEdited())},
        {SIGNAL(applyAliasSuggestion()), SLOT(window_applyAliasSuggestion())},
        {SIGNAL(addExtraAlias()), SLOT(window_addExtraAlias())},
        {SIGNAL(editExtraAlias(int,QString)), SLOT(window_editExtraAlias(int,QString))},
        {SIGNAL(removeExtraAlias(int)), SLOT(window_removeExtraAlias(int))},
        {SIGNAL(addArg()), SLOT(window_addArg())},
        {SIGNAL(editArg(int,QString)), SLOT(window_editArg(int,QString))},
        {SIGNAL(removeArg(int)), SLOT(window_removeArg(int))},
        {SIGNAL(pickTargetFile()), SLOT(window_pickTargetFile())},
        {SIGNAL(locateTarget()), SLOT(window_locateTarget())},
        {SIGNAL(save()), SLOT(window_save())},
        {SIGNAL(discardRequested()), SLOT(window_discardRequested())},
        {SIGNAL(duplicateCommand()), SLOT(window_duplicateCommand())},
        {SIGNAL(deleteCommand()), SLOT(window_deleteCommand())},
        {SIGNAL(confirmAccepted()), SLOT(window_confirmAccepted())},
        {SIGNAL(discardDraft()), SLOT(window_discardDraft())},
        {SIGNAL(resumeEditing()), SLOT(window_resumeEditing())},
        {SIGNAL(noticeAction()), SLOT(window_noticeAction())},
        {SIGNAL(openAccount()), SLOT(window_openAccount())},
        {SIGNAL(restartWithNormalRights()), SLOT(window_restartWithNormalRights())},
        {SIGNAL(elevatedWarningClosed()), SLOT(window_elevatedWarningClosed())},
    };
    return connect_signal_links(root_.data(), this, links, "无法创建命令管理窗口：");
}

// Null when the root has been destroyed, so callers have to check the result.
QQuickWindow* ManagerWindow::quick_window() const { return qobject_cast<QQuickWindow*>(root_.data()); }
QWindow* ManagerWindow::toolkit_window() const { return quick_window(); }

// Can be called again for a window that was hidden: the platform window is then normally still
// there and show() alone is enough.
Status ManagerWindow::show_window() {
    QQuickWindow* w = quick_window();
    if (!w) return make_error("无法显示命令管理窗口：窗口已不存在");
    // show() reports nothing back, so the platform window is made beforehand and its handle
    // checked. This turns a platform that gives no window into an error the caller can handle.
    if (!w->handle()) {
        w->create();
        if (!w->handle()) return make_error("无法显示命令管理窗口：界面平台没有提供窗口");
    }
    w->show();
    return {};
}

// A window that no longer exists counts as hidden, so this succeeds where show_window would return
// an error.
Status ManagerWindow::hide_window() {
    if (QQuickWindow* w = quick_window()) w->hide();
    return {};
}

void ManagerWindow::set_theme_dark(bool dark) { set_manager_window_theme(root_.data(), dark); }

// Gives an invalid QVariant when the window is gone or the root has no such property. The getters
// convert that to an empty string, 0 or false, so a caller cannot tell those cases from a real
// value of the same kind.
QVariant ManagerWindow::read(const char* name) const { return root_ ? root_->property(name) : QVariant(); }

// The name must match a property declared on the QML root exactly. For an unknown name
// QObject::setProperty adds a dynamic property to the object instead of failing, and the window's
// declared properties stay as they were.
void ManagerWindow::write(const char* name, const QVariant& value) {
    if (root_) root_->setProperty(name, value);
}

// Calls a JavaScript function of the QML root. Qt exposes untyped QML functions with QVariant
// parameters and a QVariant result, so the arguments are passed on as they are. The result stays
// invalid if the window is gone or the call fails, which toBool() turns into false.
QVariant ManagerWindow::call_function(const char* function, const QVariantList& args) {
    QVariant ret;
    if (!root_) return ret;
    switch (args.size()) {
        case 0: QMetaObject::invokeMethod(root_.data(), function, Q_RETURN_ARG(QVariant, ret)); break;
        case 1: QMetaObject::invokeMethod(root_.data(), function, Q_RETURN_ARG(QVariant, ret), Q_ARG(QVariant, args[0])); break;
        case 2:
            QMetaObject::invokeMethod(root_.data(), function, Q_RETURN_ARG(QVariant, ret), Q_ARG(QVariant, args[0]),
                                      Q_ARG(QVariant, args[1]));
            break;
        // Only zero to two arguments are handled; with more, nothing is called and ret stays
        // invalid. A function with three parameters needs a case of its own.
        default: break;
    }
    return ret;
}

// --- plain properties --------------------------------------------------------------------------

QString ManagerWindow::draft_alias() const { return read("draftAlias").toString(); }
// The pattern for the plain setters below: the new value is compared with what the window holds
// now, not with a remembered one, so a value changed on the QML side is taken into account before
// deciding whether to write.
void ManagerWindow::set_draft_alias(const QString& value) {
    if (draft_alias() != value) write("draftAlias", value);
}
QString ManagerWindow::draft_title() const { return read("draftTitle").toString(); }
void ManagerWindow::set_draft_title(const QString& value) {
    if (draft_title() != value) write("draftTitle", value);
}
QString ManagerWindow::draft_category() const { return read("draftCategory").toString(); }
void ManagerWindow::set_draft_category(const QString& value) {
    if (draft_category() != value) write("draftCategory", value);
}
QString ManagerWindow::draft_target() const { return read("draftTarget").toString(); }
void ManagerWindow::set_draft_target(const QString& value) {
    if (draft_target() != value) write("draftTarget", value);
}
QString ManagerWindow::draft_workdir() const { return read("draftWorkdir").toString(); }
void ManagerWindow::set_draft_workdir(const QString& value) {
    if (draft_workdir() != value) write("draftWorkdir", value);
}
// Reads 0 when the window is gone, the same as a real kind of 0.
int ManagerWindow::draft_kind() const { return read("draftKind").toInt(); }
void ManagerWindow::set_draft_kind(int value) {
    if (draft_kind() != value) write("draftKind", value);
}
bool ManagerWindow::draft_enabled() const { return read("draftEnabled").toBool(); }
void ManagerWindow::set_draft_enabled(bool value) {
    if (draft_enabled() != value) write("draftEnabled", value);
}
QString ManagerWindow::draft_env() const { return read("draftEnv").toString(); }
void ManagerWindow::set_draft_env(const QString& value) {
    if (draft_env() != value) write("draftEnv", value);
}
QString ManagerWindow::alias_suggestion() const { return read("aliasSuggestion").toString(); }
void ManagerWindow::set_alias_suggestion(const QString& value) {
    if (alias_suggestion() != value) write("aliasSuggestion", value);
}
// Reads false once the window is gone, because an invalid QVariant converts to false.
bool ManagerWindow::dirty() const { return read("dirty").toBool(); }
void ManagerWindow::set_dirty(bool value) {
    if (dirty() != value) write("dirty", value);
}
bool ManagerWindow::draft_is_saved() const { return read("draftIsSaved").toBool(); }
void ManagerWindow::set_draft_is_saved(bool value) {
    if (draft_is_saved() != value) write("draftIsSaved", value);
}
bool ManagerWindow::advanced_expanded() const { return read("advancedExpanded").toBool(); }
void ManagerWindow::set_advanced_expanded(bool value) {
    if (advanced_expanded() != value) write("advancedExpanded", value);
}
bool ManagerWindow::extra_aliases_expanded() const { return read("extraAliasesExpanded").toBool(); }
void ManagerWindow::set_extra_aliases_expanded(bool value) {
    if (extra_aliases_expanded() != value) write("extraAliasesExpanded", value);
}
QString ManagerWindow::editor_title() const { return read("editorTitle").toString(); }
void ManagerWindow::set_editor_title(const QString& value) {
    if (editor_title() != value) write("editorTitle", value);
}
// The form keeps Qt's offset (0 at the top, growing as it scrolls down); the controller counts 0 at
// the top and negative below it.
double ManagerWindow::editor_scroll() const { return -read("editorScroll").toDouble(); }
// Compares in the controller's sign and flips only the value written. If the form is at 120,
// editor_scroll() gives -120; setting -300 writes 300. At the top the getter may give -0.0, which
// equals 0, so setting 0 there writes nothing.
void ManagerWindow::set_editor_scroll(double value) {
    if (editor_scroll() != value) write("editorScroll", -value);
}
// Reads 0 when the window is gone, not -1, so the result alone does not show that a row exists.
int ManagerWindow::current_row() const { return read("currentRow").toInt(); }
void ManagerWindow::set_current_row(int value) {
    if (current_row() != value) write("currentRow", value);
}
QString ManagerWindow::search_text() const { return read("searchText").toString(); }
void ManagerWindow::set_search_text(const QString& value) {
    if (search_text() != value) write("searchText", value);
}
int ManagerWindow::status_filter() const { return read("statusFilter").toInt(); }
void ManagerWindow::set_status_filter(int value) {
    if (status_filter() != value) write("statusFilter", value);
}
int ManagerWindow::category_filter_index() const { return read("categoryFilterIndex").toInt(); }
void ManagerWindow::set_category_filter_index(int value) {
    if (category_filter_index() != value) write("categoryFilterIndex", value);
}
int ManagerWindow::total_count() const { return read("totalCount").toInt(); }
// The total, enabled and disabled counts are separate properties written one at a time. Nothing
// here checks that they add up, so the caller has to update them together.
void ManagerWindow::set_total_count(int value) {
    if (total_count() != value) write("totalCount", value);
}
int ManagerWindow::enabled_count() const { return read("enabledCount").toInt(); }
void ManagerWindow::set_enabled_count(int value) {
    if (enabled_count() != value) write("enabledCount", value);
}
int ManagerWindow::disabled_count() const { return read("disabledCount").toInt(); }
void ManagerWindow::set_disabled_count(int value) {
    if (disabled_count() != value) write("disabledCount", value);
}
bool ManagerWindow::batch_mode() const { return read("batchMode").toBool(); }
void ManagerWindow::set_batch_mode(bool value) {
    if (batch_mode() != value) write("batchMode", value);
}
int ManagerWindow::selected_count() const { return read("selectedCount").toInt(); }
void ManagerWindow::set_selected_count(int value) {
    if (selected_count() != value) write("selectedCount", value);
}
QString ManagerWindow::bulk_category() const { return read("bulkCategory").toString(); }
void ManagerWindow::set_bulk_category(const QString& value) {
    if (bulk_category() != value) write("bulkCategory", value);
}
bool ManagerWindow::busy() const { return read("busy").toBool(); }
void ManagerWindow::set_busy(bool value) {
    if (busy() != value) write("busy", value);
}
QString ManagerWindow::status_text() const { return read("statusText").toString(); }
void ManagerWindow::set_status_text(const QString& value) {
    if (status_text() != value) write("statusText", value);
}
int ManagerWindow::notice_kind() const { return read("noticeKind").toInt(); }
void ManagerWindow::set_notice_kind(int value) {
    if (notice_kind() != value) write("noticeKind", value);
}
QString ManagerWindow::notice_title() const { return read("noticeTitle").toString(); }
void ManagerWindow::set_notice_title(const QString& value) {
    if (notice_title() != value) write("noticeTitle", value);
}
QString ManagerWindow::notice_message() const { return read("noticeMessage").toString(); }
void ManagerWindow::set_notice_message(const QString& value) {
    if (notice_message() != value) write("noticeMessage", value);
}
QString ManagerWindow::notice_action_text() const { return read("noticeActionText").toString(); }
void ManagerWindow::set_notice_action_text(const QString& value) {
    if (notice_action_text() != value) write("noticeActionText", value);
}
bool ManagerWindow::notice_opens_review() const { return read("noticeOpensReview").toBool(); }
void ManagerWindow::set_notice_opens_review(bool value) {
    if (notice_opens_review() != value) write("noticeOpensReview", value);
}
int ManagerWindow::notice_serial() const { return read("noticeSerial").toInt(); }
// Setting the same number again writes nothing and so raises no change in the window; only a
// different number does.
void ManagerWindow::set_notice_serial(int value) {
    if (notice_serial() != value) write("noticeSerial", value);
}
bool ManagerWindow::toast_visible() const { return read("toastVisible").toBool(); }
void ManagerWindow::set_toast_visible(bool value) {
    if (toast_visible() != value) write("toastVisible", value);
}
QString ManagerWindow::toast_text() const { return read("toastText").toString(); }
void ManagerWindow::set_toast_text(const QString& value) {
    if (toast_text() != value) write("toastText", value);
}
bool ManagerWindow::show_elevated_warning() const { return read("showElevatedWarning").toBool(); }
void ManagerWindow::set_show_elevated_warning(bool value) {
    if (show_elevated_warning() != value) write("showElevatedWarning", value);
}
bool ManagerWindow::confirm_visible() const { return read("confirmVisible").toBool(); }
// Each setter of the confirm group takes effect at once. Texts and kind set before this turns true
// are in place when the window reacts to it; those set afterwards change a dialog already showing.
void ManagerWindow::set_confirm_visible(bool value) {
    if (confirm_visible() != value) write("confirmVisible", value);
}
int ManagerWindow::confirm_kind() const { return read("confirmKind").toInt(); }
void ManagerWindow::set_confirm_kind(int value) {
    if (confirm_kind() != value) write("confirmKind", value);
}
QString ManagerWindow::confirm_title() const { return read("confirmTitle").toString(); }
void ManagerWindow::set_confirm_title(const QString& value) {
    if (confirm_title() != value) write("confirmTitle", value);
}
QString ManagerWindow::confirm_message() const { return read("confirmMessage").toString(); }
void ManagerWindow::set_confirm_message(const QString& value) {
    if (confirm_message() != value) write("confirmMessage", value);
}
QString ManagerWindow::confirm_accept_text() const { return read("confirmAcceptText").toString(); }
void ManagerWindow::set_confirm_accept_text(const QString& value) {
    if (confirm_accept_text() != value) write("confirmAcceptText", value);
}
QString ManagerWindow::confirm_discard_text() const { return read("confirmDiscardText").toString(); }
void ManagerWindow::set_confirm_discard_text(const QString& value) {
    if (confirm_discard_text() != value) write("confirmDiscardText", value);
}
QString ManagerWindow::confirm_cancel_text() const { return read("confirmCancelText").toString(); }
void ManagerWindow::set_confirm_cancel_text(const QString& value) {
    if (confirm_cancel_text() != value) write("confirmCancelText", value);
}
bool ManagerWindow::account_available() const { return read("accountAvailable").toBool(); }
void ManagerWindow::set_account_available(bool value) {
    if (account_available() != value) write("accountAvailable", value);
}
bool ManagerWindow::signed_in() const { return read("signedIn").toBool(); }
void ManagerWindow::set_signed_in(bool value) {
    if (signed_in() != value) write("signedIn", value);
}
QString ManagerWindow::account_email() const { return read("accountEmail").toString(); }
void ManagerWindow::set_account_email(const QString& value) {
    if (account_email() != value) write("accountEmail", value);
}
QString ManagerWindow::account_initial() const { return read("accountInitial").toString(); }
void ManagerWindow::set_account_initial(const QString& value) {
    if (account_initial() != value) write("accountInitial", value);
}
QString ManagerWindow::device_name() const { return read("deviceName").toString(); }
void ManagerWindow::set_device_name(const QString& value) {
    if (device_name() != value) write("deviceName", value);
}
QString ManagerWindow::sync_status_text() const { return read("syncStatusText").toString(); }
void ManagerWindow::set_sync_status_text(const QString& value) {
    if (sync_status_text() != value) write("syncStatusText", value);
}
int ManagerWindow::sync_state() const { return read("syncState").toInt(); }
void ManagerWindow::set_sync_state(int value) {
    if (sync_state() != value) write("syncState", value);
}
bool ManagerWindow::drop_hover() const { return read("dropHover").toBool(); }
void ManagerWindow::set_drop_hover(bool value) {
    if (drop_hover() != value) write("dropHover", value);
}
int ManagerWindow::drop_count() const { return read("dropCount").toInt(); }
void ManagerWindow::set_drop_count(int value) {
    if (drop_count() != value) write("dropCount", value);
}
int ManagerWindow::theme_tick() const { return read("themeTick").toInt(); }
// Like the notice serial, this has an effect only when the number differs from the current one.
void ManagerWindow::set_theme_tick(int value) {
    if (theme_tick() != value) write("themeTick", value);
}

// --- lists -------------------------------------------------------------------------------------

QStringList ManagerWindow::draft_args() const { return args_model_->stringList(); }
// setStringList resets the whole model, which makes a view build its rows anew. The comparison
// spares that when nothing changed; for the text of a single row use set_draft_arg_row, which
// leaves the other rows alone.
void ManagerWindow::set_draft_args(const QStringList& value) {
    if (args_model_->stringList() != value) args_model_->setStringList(value);
}
// Changes one existing row and never adds one: with two rows, 0 and 1 are accepted, while -1 and 2
// are ignored.
void ManagerWindow::set_draft_arg_row(int row, const QString& text) {
    if (row < 0 || row >= args_model_->rowCount()) return;
    const QModelIndex at = args_model_->index(row);
    // data() reads the display role and setData() writes the edit role; QStringListModel keeps one
    // string for both, so the comparison is with the text that would be replaced.
    if (at.data().toString() != text) args_model_->setData(at, text);
}
QStringList ManagerWindow::draft_extra_aliases() const { return extra_aliases_model_->stringList(); }
// Resets the model as set_draft_args does, so it suits loading a whole list rather than following
// edits to one row.
void ManagerWindow::set_draft_extra_aliases(const QStringList& value) {
    if (extra_aliases_model_->stringList() != value) extra_aliases_model_->setStringList(value);
}
// Same range rule as set_draft_arg_row: a row outside the model is ignored.
void ManagerWindow::set_draft_extra_alias_row(int row, const QString& text) {
    if (row < 0 || row >= extra_aliases_model_->rowCount()) return;
    const QModelIndex at = extra_aliases_model_->index(row);
    if (at.data().toString() != text) extra_aliases_model_->setData(at, text);
}

// Takes ownership of `rows`. When a model is already in place only the contents move over, so the
// pointer given out by rows() stays the same and the passed object is freed on return. Null `rows`
// takes the model away from the window.
void ManagerWindow::set_rows(std::unique_ptr<IconRows> rows) {
    // The list keeps its one model: the new rows go into it by ranges, so the view changes the
    // row items it shows instead of building them again, and starts at the top as with a new model.
    if (rows_ && rows) {
        rows_->take_rows(*rows);
        // The view takes the changes in at its next layout; laid out now, the top is where the
        // new rows say it is.
        if (!list_view_ && root_) list_view_ = root_->findChild<QObject*>(QStringLiteral("manager.list"));
        // forceLayout is a method of the QML list, so it is called by name. It has to come after
        // take_rows and before the scroll. The list is looked up once and kept in a QPointer; if
        // it was not found, or has since been destroyed, the next call searches again.
        if (list_view_) QMetaObject::invokeMethod(list_view_.data(), "forceLayout");
        set_list_scroll(0);
        return;
    }
    // Reached when there is no model yet or when `rows` is null. The old pointer is kept so that
    // the window can be given the new value before the old model is deleted.
    QPointer<IconRows> old = rows_;
    // rows_ does not own what it points to. After release() the parent set on the next line is
    // what frees the model, together with this adapter.
    rows_ = rows.release();
    if (rows_) rows_->setParent(this);
    write("rows", QVariant::fromValue<QObject*>(rows_.data()));
    // The list has let go of the old model by now; its items go with the next event turn.
    if (old && old != rows_) old->deleteLater();
}

QStringList ManagerWindow::category_options() const { return read("categoryOptions").toStringList(); }
// The comparison is with the categoryOptions property and not with the model, so the two have to
// change together here or the model would stay behind on later calls.
void ManagerWindow::set_category_options(const QStringList& value) {
    if (category_options() == value) return;
    write("categoryOptions", value);
    // Runs after the property write, so QML code reacting to categoryOptions may still see the old
    // rows in the model.
    update_rows_in_place(*category_model_, value);
}
// Converts element by element; an entry that is not a number becomes 0, and a window that is gone
// gives an empty list.
QList<int> ManagerWindow::category_counts() const {
    QList<int> out;
    for (const QVariant& v : read("categoryCounts").toList()) out << v.toInt();
    return out;
}
// The counts are wrapped in a QVariantList, which QML can read as an array and which
// category_counts unpacks again for the comparison.
void ManagerWindow::set_category_counts(const QList<int>& value) {
    if (category_counts() == value) return;
    QVariantList list;
    for (int v : value) list << v;
    write("categoryCounts", list);
}

// --- window functions --------------------------------------------------------------------------

void ManagerWindow::move_selection(int step) { call_function("moveSelection", {step}); }
// Both values travel as plain ints, the modifiers as their combined bit flags. Returns false as
// well when the window is gone or the call fails, so the key then counts as not taken.
bool ManagerWindow::handle_shortcut_key(int key, Qt::KeyboardModifiers modifiers) {
    return call_function("handleShortcutKey", {key, modifiers.toInt()}).toBool();
}
double ManagerWindow::list_scroll() const { return read("listScroll").toDouble(); }
// Goes through a function of the window instead of writing listScroll, and without comparing
// first, so each call reaches the list even when the position is unchanged.
void ManagerWindow::set_list_scroll(double value) { call_function("setListScroll", {value}); }
void ManagerWindow::open_more_menu() { call_function("openMoreMenu"); }
void ManagerWindow::focus_search() { call_function("focusSearch"); }
// The text is stored before the callback is raised, so a handler that reads search_text() finds
// the same text it was passed.
void ManagerWindow::probe_search(const QString& text) {
    set_search_text(text);
    invoke_filter_changed(text);
}

// --- construction ------------------------------------------------------------------------------

Result<std::unique_ptr<ManagerView>> new_manager_window(QQmlEngine& engine) {
    auto root = create_window_root(engine, kWindowUrl, "无法创建命令管理窗口：");
    if (!root) return root.error();
    QQuickWindow* window = *root;
    // The constructor is private and open to this function as a friend, which std::make_unique
    // could not use. From here on the adapter owns the window.
    std::unique_ptr<ManagerWindow> adapter(new ManagerWindow(window));
    // On failure the early return destroys the adapter, whose destructor deletes the window too,
    // so no half-linked window is left behind.
    if (Status linked = adapter->connect_signals(); !linked) return linked.error();
    install_item_tree_dump(window, kManagerTreeFileVariable, QStringLiteral("manager."));
    return std::unique_ptr<ManagerView>(std::move(adapter));
}

// Each call of the returned factory builds a new window. It holds the engine through a QPointer
// and not a reference, so it may outlive the engine: a later call then returns an error instead of
// using a destroyed object.
ManagerViewFactory manager_window_factory(QQmlEngine& engine) {
    return [engine = QPointer<QQmlEngine>(&engine)]() -> Result<std::unique_ptr<ManagerView>> {
        if (!engine) return make_error("无法创建命令管理窗口：界面引擎已关闭");
        return new_manager_window(*engine);
    };
}

}  // namespace murvale::app
