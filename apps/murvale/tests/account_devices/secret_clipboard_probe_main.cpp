// Holds the recovery key on a real X clipboard for secret_clipboard_x11_test: copies --text with
// the clearing due after --clear-after-ms, answers "copied" or "error <sentence>" on fd 3, writes
// --marker once the clearing has run, and then keeps serving the clipboard until it is stopped.
#include "account/secret_clipboard.h"
#include "murvale/core/cli.h"

#include <QFile>
#include <QGuiApplication>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>

using namespace murvale;

int main(int argc, char** argv) {
    const bool ready_pipe = ::fcntl(3, F_GETFD) != -1;
    const cli::Args args(argv, argv + argc);
    const auto text = cli::find_cli_option_value(args, "--text");
    const auto delay = cli::find_cli_option_value(args, "--clear-after-ms");
    const auto marker = cli::find_cli_option_value(args, "--marker");
    if (!text || !delay || !marker) return 2;
    QGuiApplication app(argc, argv);

    app::account::SecretClipboard clip(app::account::make_qt_clipboard(), app::account::make_qt_clear_timer(),
                                       std::chrono::milliseconds(std::stoi(*delay)));
    const Status copied = clip.copy(QString::fromStdString(*text));
    const std::string answer = copied.ok() ? "copied\n" : "error " + copied.message() + "\n";
    if (ready_pipe) {
        [[maybe_unused]] ssize_t n = ::write(3, answer.data(), answer.size());
        ::close(3);
    }
    if (!copied.ok()) return 1;

    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (clip.pending()) return;
        watch.stop();
        QFile out(QString::fromStdString(*marker));
        if (out.open(QIODevice::WriteOnly)) out.write("cleared\n");
    });
    watch.start(10);
    return app.exec();
}
