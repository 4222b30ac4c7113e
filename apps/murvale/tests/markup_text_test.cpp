// Text from data is drawn as text: a name carrying markup is shown character for character in
// every window and dialog, and an image tag in it never makes the program fetch anything.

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

#include <QDirIterator>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <algorithm>

namespace murvale::app {
namespace {

using testing::spin_until;

// A local web server that only notes which paths were asked for and answers 404.
class BeaconServer {
public:
    BeaconServer() {
        EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0)) << server_.errorString().toStdString();
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                ++accepted_;
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { read(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                    // Closed without a request: nothing more will come from it.
                    if (!socket->property("answered").toBool()) ++answered_;
                    socket->setProperty("answered", true);
                    socket->deleteLater();
                });
                read(socket);
            }
        });
    }
    ~BeaconServer() { server_.close(); }

    quint16 port() const { return server_.serverPort(); }
    const std::vector<std::string>& paths() const { return paths_; }
    // Whether `path` was asked for as the request numbered `from` or later.
    bool asked_for(const std::string& path, std::size_t from = 0) const {
        return std::find(paths_.begin() + static_cast<std::ptrdiff_t>(std::min(from, paths_.size())), paths_.end(),
                         path) != paths_.end();
    }
    // Every connection opened so far has sent its first request.
    bool settled() const { return answered_ == accepted_; }

private:
    // One request after another on the same connection: the request line names the path, the
    // empty line ends the headers and gets the answer. The connection stays open (a reply closed
    // at once is reported twice by the toolkit).
    void read(QTcpSocket* socket) {
        while (socket->canReadLine()) {
            const QByteArray line = socket->readLine().trimmed();
            if (line.isEmpty()) {
                socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
                socket->setProperty("inHeaders", false);
                continue;
            }
            if (socket->property("inHeaders").toBool()) continue;
            const QList<QByteArray> request = line.split(' ');
            paths_.push_back(request.size() > 1 ? request[1].toStdString() : std::string());
            socket->setProperty("inHeaders", true);
            if (!socket->property("answered").toBool()) ++answered_;
            socket->setProperty("answered", true);
        }
    }

    QTcpServer server_;
    std::vector<std::string> paths_;
    int accepted_ = 0;
    int answered_ = 0;
};

// The shown text of every text item under `item` (popups and dialogs included) with its format.
struct ShownText {
    QString where;
    QString text;
    int format = 0;
};
void collect_texts(QQuickItem* item, std::vector<ShownText>& out) {
    if (!item) return;
    if (item->inherits("QQuickText") || item->inherits("QQuickTextEdit")) {
        QString where = QString::fromLatin1(item->metaObject()->className());
        for (QQuickItem* up = item; up; up = up->parentItem())
            if (!up->objectName().isEmpty()) {
                where += QLatin1String(" in ") + up->objectName();
                break;
            }
        out.push_back({where, item->property("text").toString(), item->property("textFormat").toInt()});
    }
    for (QQuickItem* child : item->childItems()) collect_texts(child, out);
}

// One window filled with the name wherever it shows data; the view keeps the window alive.
struct Filled {
    std::shared_ptr<WindowView> view;
};
using Fill = std::function<Result<Filled>(QQmlEngine&, const QString& name)>;

template <class Made, class Setup>
Result<Filled> fill(Made made, Setup&& setup) {
    if (!made.ok()) return make_error(made.message());
    std::shared_ptr<typename std::decay_t<decltype(**made)>> view = std::move(*made);
    setup(*view);
    return Filled{view};
}

LauncherRow row_named(const QString& name, int id) {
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

std::unique_ptr<IconRows> rows_named(const QString& name) {
    return std::make_unique<IconRows>(QList<LauncherRow>{row_named(name, 1), row_named(name, 2)},
                                      std::vector<std::optional<std::string>>{});
}

void fill_manager_form(ManagerView& w, const QString& name) {
    w.set_rows(rows_named(name));
    w.set_category_options({name});
    w.set_category_counts({2});
    w.set_total_count(2);
    w.set_current_row(0);
    w.set_draft_alias(name);
    w.set_draft_title(name);
    w.set_draft_category(name);
    w.set_draft_target(name);
    w.set_draft_workdir(name);
    w.set_draft_kind(1);
    w.set_draft_args({name});
    w.set_draft_extra_aliases({name});
    w.set_draft_env(QStringLiteral("A=") + name);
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
std::vector<std::pair<const char*, Fill>> windows() {
    std::vector<std::pair<const char*, Fill>> out;
    out.emplace_back("manager: delete question", [](QQmlEngine& e, const QString& name) {
        return fill(new_manager_window(e), [&](ManagerView& w) {
            fill_manager_form(w, name);
            w.set_confirm_kind(4);
            w.set_confirm_title(QStringLiteral("删除「") + name + QStringLiteral("」？"));
            w.set_confirm_message(name);
            w.set_confirm_accept_text(QStringLiteral("删除"));
            w.set_confirm_cancel_text(QStringLiteral("取消"));
            w.set_confirm_visible(true);
        });
    });
    out.emplace_back("manager: save-or-discard prompt", [](QQmlEngine& e, const QString& name) {
        return fill(new_manager_window(e), [&](ManagerView& w) {
            fill_manager_form(w, name);
            w.set_confirm_kind(3);
            w.set_confirm_title(QStringLiteral("「") + name + QStringLiteral("」还没保存"));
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
            w.toolkit_window()->setProperty("accountCardOpen", true);
        });
    });
    out.emplace_back("manager: unsaved reminder and batch summary", [](QQmlEngine& e, const QString& name) {
        return fill(new_manager_window(e), [&](ManagerView& w) {
            fill_manager_form(w, name);
            w.set_dirty(true);
            w.set_batch_mode(true);
            w.set_selected_count(1);
            w.set_bulk_category(name);
        });
    });
    out.emplace_back("launcher", [](QQmlEngine& e, const QString& name) {
        return fill(new_launcher_window(e), [&](LauncherWindow& w) {
            w.set_query(name);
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
            w.set_failed_row(row_named(name, 1));
            w.set_extra_args_text(name);
            w.set_extra_args_open(true);
        });
    });
    out.emplace_back("import review", [](QQmlEngine& e, const QString& name) {
        return fill(create_review_window(e), [&](ReviewView& w) {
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
            const std::string n = name.toStdString();
            w.set_prompt_title(n);
            w.set_folder_path(n);
            w.set_current_folder(n);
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
    const std::vector<std::pair<const char*, int>> account_pages{
        {"account: overview", 3}, {"account: devices", 5}, {"account: history", 6}, {"account: restore", 4},
        {"account: setup", 1}, {"account: sign-in", 0}};
    for (const auto& [label, page] : account_pages) {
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
                w.set_account_devices_model(std::make_shared<const std::vector<DeviceItem>>(std::vector<DeviceItem>{
                    {QStringLiteral("d1"), name, name, name, 3, QStringLiteral("2024-01-01"), true, false},
                    {QStringLiteral("d2"), name, name, name, 3, QStringLiteral("2024-01-01"), false, false}}));
                w.set_devices_loaded(true);
                w.set_account_history_model(
                    std::make_shared<const std::vector<HistoryRow>>(std::vector<HistoryRow>{{name, name, 3}}));
                w.set_history_loaded(true);
                w.set_account_restore_sources_model(std::make_shared<const std::vector<RestoreSourceRow>>(
                    std::vector<RestoreSourceRow>{{name, name, name, 3, false}}));
                w.set_confirm_title(name);
                w.set_confirm_body(name);
                w.set_confirm_button_text(QStringLiteral("确定"));
                w.set_confirm_shown(true);
                w.set_notice_text(name);
                w.set_notice_shown(true);
            });
        });
    }
    return out;
}

class MarkupText : public ::testing::Test {
protected:
    // Asks the engine's image loading for a probe image of its own and waits until the server has
    // seen it and every request opened before it: after that, a fetch of the name's image would
    // have arrived.
    void drain(QQmlEngine& engine, QQuickItem* parent, const std::string& probe) {
        QQmlComponent component(&engine);
        component.setData(QStringLiteral("import QtQuick\nText { textFormat: Text.RichText; text: '<img src=\"http://"
                                         "127.0.0.1:%1%2\" width=4 height=4>' }")
                              .arg(server_.port())
                              .arg(QString::fromStdString(probe))
                              .toUtf8(),
                          QUrl());
        std::unique_ptr<QObject> made(component.create());
        ASSERT_NE(made, nullptr) << component.errorString().toStdString();
        if (auto* item = qobject_cast<QQuickItem*>(made.get())) item->setParentItem(parent);
        EXPECT_TRUE(spin_until([&] { return server_.asked_for(probe) && server_.settled(); }, 30'000)) << probe;
    }

    BeaconServer server_;
};

TEST_F(MarkupText, ANameIsShownLiterallyAndFetchesNothingInEveryWindow) {
    const QString image = QStringLiteral("/x.png");
    const QString name = QStringLiteral("图<img src=\"http://127.0.0.1:%1%2\" width=40 height=40><b>粗</b>")
                             .arg(server_.port())
                             .arg(image);
    int probe = 0;
    for (const auto& [label, fill_window] : windows()) {
        SCOPED_TRACE(label);
        QQmlEngine engine;
        const std::size_t asked_before = server_.paths().size();
        auto filled = fill_window(engine, name);
        ASSERT_TRUE(filled.ok()) << filled.message();
        auto* window = qobject_cast<QQuickWindow*>(filled->view->toolkit_window());
        ASSERT_NE(window, nullptr);
        window->resize(1180, 760);
        ASSERT_TRUE(filled->view->show_window().ok());
        // The launcher's show is its controller's: here the window is shown as it would be.
        if (!window->isVisible()) window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        // A frame lays out and draws every item, as the user would see them.
        (void)window->grabWindow();

        std::vector<ShownText> texts;
        collect_texts(window->contentItem(), texts);
        int shown = 0;
        for (const ShownText& t : texts) {
            if (!t.text.contains(QStringLiteral("<b>粗</b>"))) continue;
            ++shown;
            EXPECT_EQ(t.format, 0) << t.where.toStdString() << " draws as markup: " << t.text.toStdString();
        }
        EXPECT_GT(shown, 0) << "the name is shown nowhere";

        ASSERT_NO_FATAL_FAILURE(drain(engine, window->contentItem(), "/probe" + std::to_string(++probe) + ".png"));
        EXPECT_FALSE(server_.asked_for(image.toStdString(), asked_before)) << "the name's image was fetched";
        window->hide();
    }
}

// Every text element in the markup says how it draws its text, and only the program's own fixed
// strings may be markup: a new element showing data cannot slip in as automatic rich text.
TEST(MarkupTextSources, EveryTextElementIsPlainText) {
    // Files whose text elements may be rich text: the program writes their markup itself, from
    // fixed strings. None at present.
    const std::set<QString> allowed_rich;
    const QRegularExpression element(QStringLiteral(R"(^\s*(?:[\w.]+\s*:\s*)?(Text|Label)\s*\{)"));
    int checked = 0;
    QDirIterator files(QStringLiteral(MURVALE_SOURCE_DIR "/apps/murvale/ui"), {QStringLiteral("*.qml")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
        const QString source = QString::fromUtf8(file.readAll());
        const QStringList lines = source.split(QLatin1Char('\n'));
        qsizetype line_start = 0;
        for (qsizetype i = 0; i < lines.size(); line_start += lines[i].size() + 1, ++i) {
            const QRegularExpressionMatch m = element.match(lines[i]);
            if (!m.hasMatch()) continue;
            // The element's own properties: what stands at its first level of braces.
            QString own;
            int depth = 0;
            for (qsizetype at = line_start + m.capturedEnd() - 1; at < source.size(); ++at) {
                const QChar c = source[at];
                if (c == QLatin1Char('{')) ++depth;
                if (depth == 1) own += c;
                if (c == QLatin1Char('}') && --depth == 0) break;
            }
            ++checked;
            if (!own.contains(QLatin1String("textFormat: Text.PlainText")) && !allowed_rich.count(name))
                ADD_FAILURE() << path.mid(path.indexOf(QLatin1String("/ui/")) + 4).toStdString() << ":" << i + 1
                              << " draws its text without textFormat: Text.PlainText";
        }
    }
    EXPECT_GT(checked, 100);
}

}  // namespace
}  // namespace murvale::app
