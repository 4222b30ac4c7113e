// Photographs the account window's devices, history and security pages on a real X server, filled
// through the adapter as the controller fills them, in both schemes:
//   devices-editor  the list with this computer, another one and a removed one, the rename editor open
//   devices-short   short names ("vm", "Office PC") shown whole in a 720 px window
//   history         two devices' daily snapshots
//   security-check  the identity check with a password typed
//   security-cards  the three cards after the check
//   security-delete the deletion step with the address being typed
//   overlay-danger  the device removal confirmation (tone 4) over the devices page
// Each picture is <dir>/account-<scene>-<light|dark>.png; the probe exits 0 once all are written.
//
//   murvale_account_pages_probe --screenshots DIR
#include "account/account_window.h"
#include "murvale/core/cli.h"
#include "probe_support.h"
#include "ui/ui_defaults.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

Q_IMPORT_QML_PLUGIN(MurvalePlugin)

namespace {

using namespace murvale;
using app::AccountWindow;

int fail(const std::string& why) {
    std::fprintf(stderr, "account pages probe: %s\n", why.c_str());
    return 1;
}

// Lets the window lay out and paint what was just set: a few swapped frames, then past the colour
// fades (120 ms) and the rows a list builds on its first pass.
void settle(QQuickWindow* w) {
    for (int frame = 0; frame < 3; ++frame) {
        bool swapped = false;
        auto c = QObject::connect(w, &QQuickWindow::frameSwapped, w, [&] { swapped = true; }, Qt::DirectConnection);
        w->update();
        QElapsedTimer clock;
        clock.start();
        while (!swapped && clock.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QObject::disconnect(c);
    }
    app::probe::settle(300);
    w->update();
    bool swapped = false;
    auto c = QObject::connect(w, &QQuickWindow::frameSwapped, w, [&] { swapped = true; }, Qt::DirectConnection);
    QElapsedTimer clock;
    clock.start();
    while (!swapped && clock.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QObject::disconnect(c);
}

app::DeviceRows devices() {
    auto rows = std::make_shared<std::vector<app::DeviceItem>>();
    rows->push_back({"dev-b", "书房电脑", "Windows", "最后同步 刚刚", 128, "2025-03-01", true, false});
    rows->push_back({"dev-a", "办公室笔记本", "Windows", "最后同步 3 小时前", 126, "2025-02-11", false, false});
    rows->push_back({"dev-m", "MacBook", "macOS", "最后同步 12 天前", 40, "2024-11-20", false, true});
    return rows;
}

app::DeviceRows short_names() {
    auto rows = std::make_shared<std::vector<app::DeviceItem>>();
    rows->push_back({"dev-v", "vm", "Windows", "最后同步 刚刚", 12, "2026-12-20", true, false});
    rows->push_back({"dev-o", "Office PC", "Windows", "最后同步 2 小时前", 40, "2026-11-02", false, false});
    return rows;
}

app::HistoryRows history() {
    auto rows = std::make_shared<std::vector<app::HistoryRow>>();
    for (int d = 0; d < 4; ++d) rows->push_back({"书房电脑", QStringLiteral("2026-12-%1").arg(27 - d), 128 - d});
    for (int d = 0; d < 3; ++d) rows->push_back({"办公室笔记本", QStringLiteral("2026-12-%1").arg(26 - d), 126 - 2 * d});
    return rows;
}

struct Scene {
    const char* name;
    std::function<void(AccountWindow&)> fill;
};

}  // namespace

int main(int argc, char** argv) {
    const cli::Args args(argv, argv + argc);
    const auto dir = cli::find_cli_option_value(args, "--screenshots");
    if (!dir) return fail("usage: --screenshots DIR");
    std::filesystem::create_directories(*dir);
    QApplication application(argc, argv);
    app::install_ui_defaults();
    QQmlEngine engine;
    auto made = app::new_account_window(engine);
    if (!made) return fail(made.message());
    AccountWindow& window = **made;
    QQuickWindow* w = window.quick_window();
    w->resize(760, 560);
    if (auto shown = window.show_window(); !shown) return fail(shown.message());
    window.set_account_email(QStringLiteral("li.lei@example.com"));
    window.set_account_initial(QStringLiteral("L"));

    const auto reset = [](AccountWindow& a) {
        a.set_confirm_shown(false);
        a.set_rename_index(-1);
        a.set_identity_verified(false);
        a.set_delete_open(false);
        a.set_delete_confirm_email(QString());
        a.set_verify_password(QString());
        a.set_new_password(QString());
    };
    const std::vector<Scene> scenes = {
        {"devices-editor",
         [&](AccountWindow& a) {
             a.set_page(5);
             a.set_account_devices_model(devices());
             a.set_devices_loaded(true);
             a.set_rename_text(QStringLiteral("办公室笔记本"));
             a.set_rename_index(1);
         }},
        {"devices-short",
         [&](AccountWindow& a) {
             a.set_page(5);
             a.set_account_devices_model(short_names());
             a.set_devices_loaded(true);
         }},
        {"history",
         [&](AccountWindow& a) {
             a.set_page(6);
             a.set_account_history_model(history());
             a.set_history_loaded(true);
         }},
        {"security-check",
         [&](AccountWindow& a) {
             a.set_page(7);
             a.set_verify_password(QStringLiteral("correct horse"));
         }},
        {"security-cards",
         [&](AccountWindow& a) {
             a.set_page(7);
             a.set_identity_verified(true);
             a.set_new_password(QStringLiteral("0123456789"));
         }},
        {"security-delete",
         [&](AccountWindow& a) {
             a.set_page(7);
             a.set_identity_verified(true);
             a.set_delete_open(true);
             a.set_delete_confirm_email(QStringLiteral("li.lei@exam"));
         }},
        {"overlay-danger",
         [&](AccountWindow& a) {
             a.set_page(5);
             a.set_account_devices_model(devices());
             a.set_devices_loaded(true);
             a.set_confirm_title(QStringLiteral("移除「办公室笔记本」？"));
             a.set_confirm_body(QStringLiteral("这台电脑会退出登录并停止同步，它的命令留在那台电脑上。"));
             a.set_confirm_button_text(QStringLiteral("移除"));
             a.set_confirm_tone(4);
             a.set_confirm_shown(true);
         }},
    };
    for (const bool dark : {false, true}) {
        window.set_theme_dark(dark);
        for (const Scene& scene : scenes) {
            reset(window);
            w->resize(std::string_view(scene.name) == "devices-short" ? 720 : 760, 560);
            // Leaving the page first rebuilds it from what the scene sets, as a real visit would.
            window.set_page(3);
            settle(w);
            scene.fill(window);
            settle(w);
            const QImage shot = w->grabWindow();
            const std::string path =
                *dir + "/account-" + scene.name + "-" + (dark ? "dark" : "light") + ".png";
            if (shot.isNull() || !shot.save(QString::fromStdString(path))) return fail("could not write " + path);
            std::printf("%s\n", path.c_str());
        }
    }
    return 0;
}
