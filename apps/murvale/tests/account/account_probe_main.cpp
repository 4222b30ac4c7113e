// The account window on a real X server, for account_x11_test.
//
//   murvale_account_window_probe --overlay-keys
//       Shows the overview with the confirmation overlay open and writes "ready" to fd 3 once the
//       window is active; then counts the overlay's answers while the keys a test sends with
//       xdotool arrive, and prints "cancel=N confirm=M" when the first answer is in (and the event
//       loop has drained), or after 30 s.
//   murvale_account_window_probe --screenshots DIR
//       Photographs the overview, the overlay (tones 3 and 4), an error message and the toast in
//       the light and the dark scheme into DIR (account-<scene>-<scheme>.png).
#include "account/account_window.h"
#include "probe_support.h"
#include "ui/ui_defaults.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>

#include <cstdio>
#include <cstring>
#include <unistd.h>

Q_IMPORT_QML_PLUGIN(MurvalePlugin)

namespace {

using namespace murvale::app;

void fill_overview(AccountWindow& w) {
    w.set_account_email(QStringLiteral("lin.wei@example.com"));
    w.set_account_initial(QStringLiteral("L"));
    w.set_status_text(QStringLiteral("已同步 · 3 分钟前 · 128 条命令"));
    w.set_status_tone(2);
    w.set_page(3);
}

void open_confirm(AccountWindow& w, int tone) {
    w.set_confirm_tone(tone);
    w.set_confirm_title(tone == 4 ? QStringLiteral("删除这台设备的云端数据？") : QStringLiteral("关闭这台电脑的同步？"));
    w.set_confirm_body(tone == 4 ? QStringLiteral("云端保存的这台设备的命令和历史版本会被删除，无法恢复。")
                                 : QStringLiteral("本机命令会保留，云端数据也不会删除。以后可以重新开通同步。"));
    w.set_confirm_button_text(tone == 4 ? QStringLiteral("删除") : QStringLiteral("关闭同步"));
    w.set_confirm_shown(true);
}

bool wait_active(QQuickWindow* w) {
    QElapsedTimer t;
    t.start();
    while (!(w->isExposed() && w->isActive()) && t.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return w->isExposed() && w->isActive();
}

int overlay_keys(AccountWindow& w) {
    int cancels = 0, confirms = 0;
    w.on_cancel_confirmed_action([&] { ++cancels; });
    w.on_run_confirmed_action([&] { ++confirms; });
    fill_overview(w);
    if (!w.show_window().ok()) return 2;
    w.quick_window()->requestActivate();
    if (!wait_active(w.quick_window())) {
        std::fprintf(stderr, "the window never became active\n");
        return 3;
    }
    open_confirm(w, 3);
    probe::settle(100);
    const char ready[] = "ready\n";
    if (write(3, ready, sizeof ready - 1) < 0) return 4;
    QElapsedTimer t;
    t.start();
    while (cancels + confirms == 0 && t.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Whatever else the keys would do has been delivered by now.
    probe::settle(300);
    std::printf("cancel=%d confirm=%d shown=%d\n", cancels, confirms, w.confirm_shown() ? 1 : 0);
    return 0;
}

int screenshots(AccountWindow& w, const QString& dir) {
    fill_overview(w);
    if (!w.show_window().ok()) return 2;
    QQuickWindow* qw = w.quick_window();
    qw->requestActivate();
    if (!wait_active(qw)) return 3;
    const char* const names[] = {"overview", "confirm-warning", "confirm-danger", "error", "toast"};
    QImage images[5][2];
    for (int dark = 0; dark < 2; ++dark) {
        w.set_theme_dark(dark == 1);
        for (int scene = 0; scene < 5; ++scene) {
            w.set_confirm_shown(false);
            w.set_message_title(QString());
            w.set_notice_shown(false);
            if (scene == 1) open_confirm(w, 3);
            if (scene == 2) open_confirm(w, 4);
            if (scene == 3) {
                w.set_message_kind(4);
                w.set_message_title(QStringLiteral("没能同步"));
                w.set_message_detail(QStringLiteral("无法连接到同步服务，请检查网络后再试。"));
            }
            if (scene == 4) {
                w.set_notice_text(QStringLiteral("已开始同步"));
                w.set_notice_shown(true);
            }
            // The toast fades in over 200 ms.
            probe::settle(400);
            images[scene][dark] = probe::grab_from_screen(qw);
        }
    }
    w.set_theme_dark(false);
    if (const char* why = probe::save_scheme_pairs(images, names, dir, QStringLiteral("account"))) {
        std::fprintf(stderr, "%s\n", why);
        return 5;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    install_ui_defaults();
    QQmlEngine engine;
    auto made = new_account_window(engine);
    if (!made) {
        std::fprintf(stderr, "%s\n", made.message().c_str());
        return 1;
    }
    AccountWindow& w = **made;
    if (argc >= 2 && std::strcmp(argv[1], "--overlay-keys") == 0) return overlay_keys(w);
    if (argc >= 3 && std::strcmp(argv[1], "--screenshots") == 0) return screenshots(w, QString::fromLocal8Bit(argv[2]));
    std::fprintf(stderr, "usage: %s --overlay-keys | --screenshots DIR\n", argv[0]);
    return 64;
}
