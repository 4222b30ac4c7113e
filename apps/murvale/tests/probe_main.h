#pragma once
// The main of a screenshot probe: `--screenshots DIR` asked for, Qt on xcb unless the environment
// names a platform, the application with the program's UI defaults and a QML engine.
#include "murvale/core/cli.h"
#include "ui/ui_defaults.h"

#include <QApplication>
#include <QQmlEngine>
#include <QString>

#include <cstdlib>
#include <functional>

namespace murvale::app::probe {

// Runs `shoot` with the engine and the screenshot folder; its result is the exit code (`fail`'s
// when --screenshots is missing). The application is still there when `shoot` returns.
inline int screenshot_main(int argc, char** argv, int (*fail)(const char*),
                           const std::function<int(QQmlEngine&, const QString&)>& shoot) {
    const cli::Args args(argv, argv + argc);
    const auto dir = cli::find_cli_option_value(args, "--screenshots");
    if (!dir) return fail("--screenshots is needed");
    if (!std::getenv("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    install_ui_defaults();
    QQmlEngine engine;
    return shoot(engine, QString::fromStdString(*dir));
}

}  // namespace murvale::app::probe
