#pragma once
// The About window as the application sees it. The window itself is AboutWindow.qml; this adapter
// is the only way in: one getter and one setter per property, one installer (on_...) and one
// invoker (invoke_...) per callback. UI thread only.
//
// There is at most one About window: open_about_window keeps it in the UI thread's about slot,
// shows it again when it is there, and the window's close button hides it at once and empties the
// slot on the next turn of the event loop, so the next opening builds a fresh one.

#include "murvale/core/result.h"
#include "ui/window_view.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <functional>
#include <memory>
#include <string>

class QQmlEngine;
class QQuickWindow;

namespace murvale::app {

class AboutWindow final : public QObject, public WindowView {
    Q_OBJECT

public:
    ~AboutWindow() override;

    Status show_window() override;
    Status hide_window() override;
    QWindow* toolkit_window() const override;
    void set_theme_dark(bool dark) override;

    QQuickWindow* quick_window() const;
    QObject* root() const;

    QString version_text() const;  // shown as "版本 " + it
    void set_version_text(const QString& value);
    QString toolkit_version() const;  // Qt's run-time version
    void set_toolkit_version(const QString& value);
    bool show_toolkit_credits() const;  // the toolkit's credit panel is shown; true at first
    void set_show_toolkit_credits(bool value);
    int repaint_serial() const;
    void set_repaint_serial(int value);
    QString toggle_label() const;  // "收起 Qt 信息" / "关于 Qt"

    // The toolkit panel's web address was clicked.
    MURVALE_VIEW_CALLBACK(open_toolkit_site, void())
    // The close button; the window stays until the handler hides it.
    MURVALE_VIEW_CALLBACK(close_requested, void())
    // The window's own toggle (the button's click, Space / Return).
    void invoke_toggle_toolkit_credits();

private Q_SLOTS:
    void window_open_toolkit_site() { invoke_open_toolkit_site(); }
    void window_close_requested() { invoke_close_requested(); }

private:
    friend Result<std::unique_ptr<AboutWindow>> new_about_window(QQmlEngine& engine);
    explicit AboutWindow(QQuickWindow* root);

    QVariant read(const char* name) const;
    void write(const char* name, const QVariant& value);

    QPointer<QQuickWindow> root_;
};

// Builds the About window, hidden, with the program's version and Qt's version in place.
Result<std::unique_ptr<AboutWindow>> new_about_window(QQmlEngine& engine);

// The one opener (settings' 关于 button, the tray's "关于", the manager's More menu): builds the
// window into the about slot on first use (centred in its work area), otherwise shows the one
// there again and only keeps it inside the work area. A failure to build is written to standard
// error and leaves the slot empty; nothing is shown to the user.
void open_about_window(QQmlEngine& engine);
// open_about_window as the launcher's and the manager's neighbour; does nothing once `engine` is gone.
std::function<void()> about_window_opener(QQmlEngine& engine);
// The window in the about slot, or null.
AboutWindow* current_about_window();

// Opens an https address in the browser on the thread murvale-open-link; anything else is refused
// with "只能打开 https 链接。".
Status open_https_link(const std::string& address);

}  // namespace murvale::app
