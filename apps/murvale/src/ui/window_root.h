#pragma once
// What every window adapter does to come alive: build its QML root (owned by C++, with the program's
// icon) and link the root's signals to its own slots; then show and hide it. A failure is the
// window's sentence, never a half-built window.

#include "murvale/core/result.h"

#include <span>
#include <string>

class QObject;
class QQmlEngine;
class QQuickWindow;
class QWindow;

namespace murvale::app {

// Window signal -> adapter slot, both written with SIGNAL() / SLOT().
struct SignalLink {
    const char* signal;
    const char* slot;
};

// Lets the engine find the program's QML module.
void add_qml_import_path(QQmlEngine& engine);

// The root of the window at `url`; `failure` begins every sentence ("无法创建启动器窗口：").
Result<QQuickWindow*> create_window_root(QQmlEngine& engine, const char* url, const std::string& failure);

// Connects every link; a signal the root lacks fails with `failure` + "缺少信号 NAME".
Status connect_signal_links(QObject* root, QObject* adapter, std::span<const SignalLink> links,
                            const std::string& failure);

// Shows or hides `window`; `gone` is the sentence when it no longer exists (null).
Status show_toolkit_window(QWindow* window, const char* gone);
Status hide_toolkit_window(QWindow* window, const char* gone);

}  // namespace murvale::app
