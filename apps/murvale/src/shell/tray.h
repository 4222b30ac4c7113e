#pragma once
// The tray icon and its menu. The icon lives on the UI thread (QSystemTrayIcon); a left click
// and every menu choice become the desktop event codes.

#include "shell/launcher_link.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QIcon;
class QMenu;
class QSystemTrayIcon;

namespace murvale::app {

// Any thread: the account/sync status line shown first in the menu; empty at start.
void set_tray_status_text(std::optional<std::string> text);
std::optional<std::string> tray_status_text();

// Written by the UI thread from the account_entry_hidden setting; read when the menu opens.
void set_account_entry_hidden(bool hidden);
bool account_entry_hidden();

// The status line in the menu: at most this many characters, one line, then elided to this width.
inline constexpr std::size_t kTrayStatusChars = 120;
inline constexpr int kTrayStatusWidth = 320;

// UI thread: where the tray's icon comes from when the program has no window icon (the desktop
// theme's, read through the file gate by the composition root's source). Qt's own theme loader is
// never asked: a theme file that links to the library would have its descriptor closed, and the
// library's locks with it. Without a source, or when it finds nothing, a plain square.
void set_tray_icon_source(std::function<QIcon()> source);

struct TrayMenuItem {
    std::uint32_t id = 0;  // 0: the disabled status line
    QString text;
    bool enabled = true;
    bool separator_after = false;
    bool operator==(const TrayMenuItem&) const = default;
};

std::vector<TrayMenuItem> tray_menu_items(const std::optional<std::string>& status, bool account_hidden);

class TrayIcon final : public QObject {
    Q_OBJECT
public:
    explicit TrayIcon(QPointer<LauncherLink> launcher, QObject* parent = nullptr);
    ~TrayIcon() override;

    // Adds the icon. A desktop without a tray host yet is not a failure: the icon appears as
    // soon as one starts (the Explorer-restart case on Windows).
    bool show();
    QSystemTrayIcon* icon() const { return icon_.get(); }
    QMenu* menu() const { return menu_.get(); }
    // Rebuilds the menu from the current status text and flag (done each time it opens).
    void rebuild_menu();

private:
    void choose(std::uint32_t code);

    QPointer<LauncherLink> launcher_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> icon_;
};

}  // namespace murvale::app
