/*
 * Builds the tray icon's menu from a status text and an account-hidden flag, both held in
 * process-wide state that free functions set. tray_menu_items turns the two into a plain list, and
 * rebuild_menu turns that list into actions, once at construction and again whenever the menu is
 * about to open. The setters do not touch an existing menu, so a change shows at the next opening.
 * A left click and the choice of a menu entry both end in choose, which posts an event code to the
 * UI event loop.
 */
#include "shell/tray.h"

#include "shell/desktop_events.h"

#include "murvale/core/text.h"

#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

#include <atomic>
#include <mutex>

namespace murvale::app {

namespace {

// This and the other slots are function-local statics, built at first use, so they do not depend
// on the order in which source files are initialised.
std::mutex& status_mutex() {
    static std::mutex m;
    return m;
}
std::optional<std::string>& status_slot() {
    static std::optional<std::string> s;
    return s;
}
std::atomic<bool>& hidden_flag() {
    static std::atomic<bool> f{false};
    return f;
}

std::function<QIcon()>& icon_source() {
    static std::function<QIcon()> source;
    return source;
}

QIcon program_icon() {
    QIcon icon = QApplication::windowIcon();
    if (!icon.isNull()) return icon;
    // The source is tested before the call because calling an empty std::function throws.
    if (icon_source()) icon = icon_source()();
    if (!icon.isNull()) return icon;
    // Never an empty icon: the tray would show nothing to click.
    QPixmap pm(32, 32);
    pm.fill(QColor(0x2f, 0x6f, 0xeb));
    return QIcon(pm);
}

// The status as one line: a cloud error may be long and span lines.
QString status_menu_line(const std::string& status) {
    return QString::fromStdString(text::quoted_value(status, kTrayStatusChars));
}

}  // namespace

void set_tray_icon_source(std::function<QIcon()> source) { icon_source() = std::move(source); }

void set_tray_status_text(std::optional<std::string> text) {
    std::lock_guard lock(status_mutex());
    status_slot() = std::move(text);
}

std::optional<std::string> tray_status_text() {
    std::lock_guard lock(status_mutex());
    // The copy is made while the lock is still held, so a setter on another thread cannot change
    // the string halfway through.
    return status_slot();
}

// Relaxed order is enough: the flag stands alone and no other data is published through it.
void set_account_entry_hidden(bool hidden) { hidden_flag().store(hidden, std::memory_order_relaxed); }
bool account_entry_hidden() { return hidden_flag().load(std::memory_order_relaxed); }

std::vector<TrayMenuItem> tray_menu_items(const std::optional<std::string>& status, bool account_hidden) {
    std::vector<TrayMenuItem> items;
    // With a status and the account shown the list has seven rows, the status first; with the
    // account hidden it has five, whatever the status is.
    if (!account_hidden && status) items.push_back({0, status_menu_line(*status), false, true});
    items.push_back({desktop_event::show_launcher, QStringLiteral("打开 Murvale")});
    items.push_back({desktop_event::open_manager, QStringLiteral("管理命令")});
    items.push_back({desktop_event::open_settings, QStringLiteral("设置")});
    if (!account_hidden) items.push_back({desktop_event::open_account, QStringLiteral("账户与同步")});
    items.push_back({desktop_event::open_about, QStringLiteral("关于")});
    items.push_back({desktop_event::quit, QStringLiteral("退出 Murvale")});
    return items;
}

TrayIcon::TrayIcon(QPointer<LauncherLink> launcher, QObject* parent)
    : QObject(parent), launcher_(std::move(launcher)), menu_(std::make_unique<QMenu>()),
      icon_(std::make_unique<QSystemTrayIcon>()) {
    icon_->setIcon(program_icon());
    icon_->setToolTip(QStringLiteral("Murvale"));
    icon_->setContextMenu(menu_.get());
    rebuild_menu();
    connect(menu_.get(), &QMenu::aboutToShow, this, &TrayIcon::rebuild_menu);
    connect(icon_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Only a plain click is acted on here; the context menu set above opens by itself.
        if (reason == QSystemTrayIcon::Trigger) choose(desktop_event::tray_click);
    });
}

TrayIcon::~TrayIcon() {
    if (icon_) {
        icon_->hide();
        // The menu is detached first; then icon_, declared after menu_, is destroyed before it.
        icon_->setContextMenu(nullptr);
    }
}

bool TrayIcon::show() {
    icon_->show();
    return true;
}

void TrayIcon::rebuild_menu() {
    // Clearing deletes the old actions and their connections, so repeated openings do not pile up
    // entries.
    menu_->clear();
    for (const auto& item : tray_menu_items(tray_status_text(), account_entry_hidden())) {
        // The status line keeps the menu at an ordinary width; a "&" in it is no shortcut mark.
        const QString text =
            item.id == 0
                ? QFontMetrics(menu_->font())
                      .elidedText(item.text, Qt::ElideRight, kTrayStatusWidth)
                      .replace(QLatin1Char('&'), QStringLiteral("&&"))
                : item.text;
        QAction* action = menu_->addAction(text);
        action->setEnabled(item.enabled);
        if (item.id != 0) {
            // The code is copied into the handler because the item list is gone once this method
            // returns.
            const std::uint32_t code = item.id;
            connect(action, &QAction::triggered, this, [this, code] { choose(code); });
        }
        if (item.separator_after) menu_->addSeparator();
    }
}

void TrayIcon::choose(std::uint32_t code) {
    // Handled on a later turn, outside the menu's and the icon's own event handling.
    post_to_ui_event_loop(launcher_, code);
}

}  // namespace murvale::app
