/*
 * Keeps a table of labelled recipes, each of which builds one window in one state. windows()
 * itself builds nothing: a window is made when a test calls an entry's Fill with an engine and a
 * text, which runs the factory, then the setters, and returns a Filled or the factory's error.
 * show_filled() then puts that result on screen and draws it. The engine belongs to the caller and
 * must outlive the Filled made in it, so the view is dropped first.
 */
#pragma once
// Every window and dialog that shows names, paths, e-mails, device names or outside errors, each
// built in a given engine and filled with one text wherever it shows data, for the tests that
// check how every window draws such a text.

#include "account/account_window.h"
#include "integration/integration_window.h"
#include "launcher/launcher_window.h"
#include "manager/manager_window.h"
#include "picker/picker_window.h"
#include "recovery/recovery_window.h"
#include "review/review_window_factory.h"
#include "services/icon_rows.h"
#include "settings/about_window.h"
#include "settings/settings_window.h"
#include "support/offscreen_window.h"

#include <QQmlEngine>
#include <QQuickWindow>
#include <QString>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace murvale::app::testing {

// One window filled with the name wherever it shows data; the view keeps the window alive.
struct Filled {
    // Held as the base type so that every kind of window fits the one Fill signature.
    std::shared_ptr<WindowView> view;
};
using Fill = std::function<Result<Filled>(QQmlEngine&, const QString& name)>;

// `made` is a factory's Result, so *made is the owning pointer and **made the window itself. The
// setup gets the concrete window type, whose setters the base lacks, and runs before this returns,
// so its lambda may capture by reference.
template <class Made, class Setup>
Result<Filled> fill(Made made, Setup&& setup) {
    // A failed factory passes its message on and the setup is not run, since there is no view to
    // fill.
    if (!made.ok()) return make_error(made.message());
    // decltype(**made) is a reference such as ManagerView&, and decay strips that to give
    // shared_ptr a plain type.
    std::shared_ptr<typename std::decay_t<decltype(**made)>> view = std::move(*made);
    setup(*view);
    // Converting to the base pointer shares the same ownership, so the window lives on after
    // `view` goes.
    return Filled{view};
}

// Shows the filled window at one size and draws a frame, which lays out every item as the user
// would see them; its window goes to `window`.
inline void show_filled(const Filled& filled, QQuickWindow*& window) {
    // The window goes out through a parameter because ASSERT macros need a function returning
    // void. A failed one leaves only this function, so the caller has to check for a fatal failure
    // before using `window`.
    window = qobject_cast<QQuickWindow*>(filled.view->toolkit_window());
    ASSERT_NE(window, nullptr);
    // Sized before it is shown, so the first layout already has this size.
    window->resize(1180, 760);
    ASSERT_TRUE(filled.view->show_window().ok());
    // The launcher's show is its controller's: here the window is shown as it would be.
    if (!window->isVisible()) window->show();
    // The wait gives false at its time-out, which fails here. The grab after it is wanted for the
    // drawing it forces, so its image is dropped.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    (void)window->grabWindow();
}

// The id is what tells two rows of one name apart: for "x" and 2 the row has id "2", alias and
// title "x" and target "/usr/bin/x".
inline LauncherRow row_named(const QString& name, int id) {
    LauncherRow row;
    row.alias = name;
    row.title = name;
    row.id = QString::number(id);
    row.revision = QStringLiteral("1");
    row.target = QStringLiteral("/usr/bin/") + name;
    row.enabled = true;
    row.is_program = true;
    return row;
}

// Two rows alike in everything but their ids, 1 and 2. The counts in fill_manager_form() agree
// with this number, so change them together.
inline std::unique_ptr<IconRows> rows_named(const QString& name) {
    return std::make_unique<IconRows>(QList<LauncherRow>{row_named(name, 1), row_named(name, 2)},
                                      std::vector<std::optional<std::string>>{});
}

// The state shared by the manager entries in windows(): a filled list and a filled editor. Each
// entry calls this first and then sets what sets it apart.
inline void fill_manager_form(ManagerView& w, const QString& name) {
    w.set_rows(rows_named(name));
    w.set_category_options({name});
    // One count for the one category option above; it and the total match the two rows.
    w.set_category_counts({2});
    w.set_total_count(2);
    // Index 0 needs a row to point at, so it comes after set_rows().
    w.set_current_row(0);
    w.set_draft_alias(name);
    w.set_draft_title(name);
    w.set_draft_category(name);
    w.set_draft_target(name);
    w.set_draft_workdir(name);
    w.set_draft_kind(1);
    w.set_draft_args({name});
    w.set_draft_extra_aliases({name});
    // Written as a variable's assignment: "x" gives "A=x".
    w.set_draft_env(QStringLiteral("A=") + name);
    // Both folding sections are opened, as a closed one could keep its texts out of the drawn
    // frame.
    w.set_advanced_expanded(true);
    w.set_extra_aliases_expanded(true);
    w.set_alias_suggestion(name);
    w.set_editor_title(name);
    w.set_status_text(name);
    w.set_signed_in(true);
    w.set_account_email(name);
    w.set_device_name(name);
    w.set_sync_status_text(QStringLiteral("同步出错：") + name);
}

// Every window and dialog that shows names, paths, e-mails, device names or outside errors.
inline std::vector<std::pair<const char*, Fill>> windows() {
    // The labels are string literals, so the bare pointers stay valid after this returns. A Fill
    // keeps no window between calls: calling it again makes a new one.
    std::vector<std::pair<const char*, Fill>> out;
    out.emplace_back("manager: delete question", [](QQmlEngine& e, const QString& name) {
        return fill(new_manager_window(e), [&](ManagerView& w) {
            fill_manager_form(w, name);
            w.set_confirm_kind(4);
            // For "x" the title reads 删除「x」？, so the text is drawn between other characters here
            // and alone in the message below.
            w.set_confirm_title(QStringLiteral("删除「") + name + QStringLiteral("」？"));
            w.set_confirm_message(name);
            w.set_confirm_accept_text(QStringLiteral("删除"));
            w.set_confirm_cancel_text(QStringLiteral("取消"));
            // Turned on last, when the question's texts are in place.
            w.set_confirm_visible(true);
        });
    });
    out.emplace_back("manager: save-or-discard prompt", [](QQmlEngine& e, const QString& name) {
        return fill(new_manager_window(e), [&](ManagerView& w) {
            fill_manager_form(w, name);
            w.set_confirm_kind(3);
            w.set_confirm_title(QStringLiteral("「") + name + QStringLiteral("」还没保存"));
            // A fixed sentence: in this prompt the name stands in the title alone. A discard text
            // is set here too, which the delete question does without.
            w.set_confirm_message(QStringLiteral("保存后才会生效。继续之前要保存这些修改吗？"));
            w.set_confirm_accept_text(QStringLiteral("保存并继续"));
            w.set_confirm_discard_text(QStringLiteral("不保存"));
            w.set_confirm_visible(true);
        });
    });
    out.emplace_back("manager: notice, toast and account card", [](QQmlEngine& e, const QString& name) {
        return fill(new_manager_window(e), [&](ManagerView& w) {
            fill_manager_form(w, name);
            w.set_notice_kind(4);
            w.set_notice_title(QStringLiteral("「") + name + QStringLiteral("」还没保存"));
            w.set_notice_message(name);
            w.set_notice_action_text(QStringLiteral("立即保存"));
            w.set_toast_text(name);
            w.set_toast_visible(true);
            // Set by name on the toolkit window and not through a setter of the view. The string
            // has to follow the QML property's name, as the compiler cannot check it.
            w.toolkit_window()->setProperty("accountCardOpen", true);
        });
    });
    out.emplace_back("manager: unsaved reminder and batch summary", [](QQmlEngine& e, const QString& name) {
        return fill(new_manager_window(e), [&](ManagerView& w) {
            fill_manager_form(w, name);
            // Unsaved changes and batch mode are turned on together, so one entry covers both.
            w.set_dirty(true);
            w.set_batch_mode(true);
            // One of the form's two rows counts as selected.
            w.set_selected_count(1);
            w.set_bulk_category(name);
        });
    });
    out.emplace_back("launcher", [](QQmlEngine& e, const QString& name) {
        return fill(new_launcher_window(e), [&](LauncherWindow& w) {
            w.set_query(name);
            // The results are given before the index that picks the first of them.
            w.set_results({row_named(name, 1), row_named(name, 2)});
            w.set_selected_index(0);
            w.set_info_title(name);
            w.set_info_details(name);
            w.set_info_details_open(true);
            w.set_status_text(name);
            w.set_status_details(name);
        });
    });
    out.emplace_back("launcher: failed launch", [](QQmlEngine& e, const QString& name) {
        return fill(new_launcher_window(e), [&](LauncherWindow& w) {
            w.set_results({row_named(name, 1)});
            // Built with the same name and id as the one result, so the failed row is the row in
            // the list.
            w.set_failed_row(row_named(name, 1));
            w.set_extra_args_text(name);
            w.set_extra_args_open(true);
        });
    });
    out.emplace_back("import review", [](QQmlEngine& e, const QString& name) {
        return fill(create_review_window(e), [&](ReviewView& w) {
            // The row and the detail texts further down are filled separately, as no controller
            // runs here to copy one to the other. A new text field in either needs a line of its
            // own.
            ReviewRowView row;
            row.alias = name;
            row.title = name;
            row.target = name;
            row.status_text = name;
            row.has_command = true;
            w.set_header_title(name);
            w.set_header_subtitle(name);
            w.set_source_panel_visible(true);
            w.set_source_file_name(name);
            w.set_source_file_detail(name);
            w.set_rows({row});
            w.set_selected_row(0);
            w.set_detail_heading(name);
            w.set_detail_alias(name);
            w.set_detail_title(name);
            w.set_detail_target(name);
            w.set_detail_category(name);
            w.set_detail_status(name);
            w.set_detail_message(name);
            w.set_detail_note(name);
            w.set_detail_error(name);
            w.set_detail_existing(name);
            w.set_detail_incoming(name);
            w.set_detail_hint(name);
            w.set_banner_title(name);
            w.set_banner_text(name);
            w.set_summary_text(name);
            w.set_commit_hint(name);
            w.set_toast_text(name);
            w.set_toast_visible(true);
        });
    });
    out.emplace_back("import review: question", [](QQmlEngine& e, const QString& name) {
        return fill(create_review_window(e), [&](ReviewView& w) {
            // No rows are set in this entry: the question stands over an otherwise unfilled review
            // window.
            w.set_confirm_title(name);
            w.set_confirm_message(name);
            w.set_confirm_ok_text(QStringLiteral("确定"));
            w.set_confirm_visible(true);
        });
    });
    out.emplace_back("recovery", [](QQmlEngine& e, const QString& name) {
        return fill(new_recovery_window(e), [&](RecoveryWindow& w) {
            w.set_damaged_path(name);
            w.set_damage_reason(name);
            w.set_source_path(name);
            w.set_check_state(name);
            w.set_detail_text(name);
            w.set_status_text(name);
        });
    });
    out.emplace_back("file browser", [](QQmlEngine& e, const QString& name) {
        return fill(picker::new_picker_window(e), [&](picker::PickerWindow& w) {
            // This window's setters take std::string, so the text is converted once, to UTF-8: "é"
            // becomes two bytes.
            const std::string n = name.toStdString();
            w.set_prompt_title(n);
            w.set_folder_path(n);
            w.set_current_folder(n);
            // Two equal entries, both the same as the path selected after them.
            w.set_entries({n, n});
            w.set_selected_path(n);
            w.set_status_text(n);
        });
    });
    out.emplace_back("settings", [](QQmlEngine& e, const QString& name) {
        return fill(new_settings_window(e), [&](SettingsWindow& w) {
            w.set_hotkey_text(name);
            w.set_hotkey_status(name);
            w.set_error_text(name);
            w.set_notice_title(name);
            w.set_notice_message(name);
            w.set_notice_serial(1);
            w.set_update_available(true);
            w.set_update_status_text(name);
            w.set_update_version(name);
            w.set_update_detail(name);
            w.set_toast_text(name);
            w.set_toast_visible(true);
        });
    });
    out.emplace_back("desktop integration", [](QQmlEngine& e, const QString& name) {
        return fill(new_integration_window(e), [&](IntegrationWindow& w) {
            w.set_status_message(name);
            w.set_startup_status(name);
            w.set_start_menu_status(name);
            w.set_sendto_status(name);
        });
    });
    out.emplace_back("about", [](QQmlEngine& e, const QString& name) {
        return fill(new_about_window(e), [&](AboutWindow& w) {
            w.set_version_text(name);
            w.set_toolkit_version(name);
        });
    });
    // The numbers are what set_page() takes, not positions in this list: "account: overview" opens
    // page 3. A new page needs a pair here and no other code.
    const std::vector<std::pair<const char*, int>> account_pages{
        {"account: overview", 3}, {"account: devices", 5}, {"account: history", 6}, {"account: restore", 4},
        {"account: setup", 1}, {"account: sign-in", 0}};
    for (const auto& [label, page] : account_pages) {
        // The page is copied into the lambda, because account_pages is gone by the time a test
        // calls it.
        out.emplace_back(label, [page = page](QQmlEngine& e, const QString& name) {
            return fill(new_account_window(e), [&](AccountWindow& w) {
                w.set_page(page);
                w.set_account_email(name);
                w.set_status_text(QStringLiteral("同步出错：") + name);
                w.set_message_title(name);
                w.set_message_detail(name);
                w.set_device_name(name);
                w.set_code_sent(true);
                w.set_code_sent_email(name);
                w.set_existing_commands_note(name);
                w.set_restore_source_note(name);
                w.set_restore_version_label(name);
                // The fields are filled by position, so a change to the order in DeviceItem must
                // be followed here. The two devices differ in their id and in the first flag, true
                // for d1 and false for d2.
                w.set_account_devices_model(std::make_shared<const std::vector<DeviceItem>>(std::vector<DeviceItem>{
                    {QStringLiteral("d1"), name, name, name, 3, QStringLiteral("2024-01-01"), true, false},
                    {QStringLiteral("d2"), name, name, name, 3, QStringLiteral("2024-01-01"), false, false}}));
                // Each loaded flag follows its model, so the list is there once it is said to be
                // loaded.
                w.set_devices_loaded(true);
                w.set_account_history_model(
                    std::make_shared<const std::vector<HistoryRow>>(std::vector<HistoryRow>{{name, name, 3}}));
                w.set_history_loaded(true);
                w.set_account_restore_sources_model(std::make_shared<const std::vector<RestoreSourceRow>>(
                    std::vector<RestoreSourceRow>{{name, name, name, 3, false}}));
                // The question and the notice are shown on all six pages, over that page's own
                // texts.
                w.set_confirm_title(name);
                w.set_confirm_body(name);
                w.set_confirm_button_text(QStringLiteral("确定"));
                w.set_confirm_shown(true);
                w.set_notice_text(name);
                w.set_notice_shown(true);
            });
        });
    }
    // Nineteen entries: thirteen added one by one and six from the loop.
    return out;
}

}  // namespace murvale::app::testing
