#include "services/placement.h"

#include "murvale/platform/x11_display.h"

#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

#include <cmath>
#include <cstdlib>

namespace murvale::app {

namespace {

constexpr int kRefitRetries = 10;

std::int64_t scale_about(double v, double origin, double factor) { return std::llround(origin + (v - origin) * factor); }

PxRect physical_rect(const QRect& logical, const QScreen& screen) {
    const double dpr = screen.devicePixelRatio();
    const QPoint o = screen.geometry().topLeft();
    const std::int64_t left = scale_about(logical.x(), o.x(), dpr);
    const std::int64_t top = scale_about(logical.y(), o.y(), dpr);
    return {left, top, left + std::llround(logical.width() * dpr), top + std::llround(logical.height() * dpr)};
}

std::optional<std::string> scale_factor_env() {
    const char* v = std::getenv("QT_SCALE_FACTOR");
    return v ? std::optional<std::string>(v) : std::nullopt;
}

bool on_x11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

// The screen whose physical area is nearest to a physical rectangle.
QScreen* screen_nearest(const PxRect& target) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    std::vector<PxRect> rects;
    rects.reserve(static_cast<std::size_t>(screens.size()));
    for (QScreen* s : screens) rects.push_back(physical_rect(s->geometry(), *s));
    const auto i = nearest_monitor(rects, target);
    return i ? screens.at(static_cast<qsizetype>(*i)) : nullptr;
}

// GetForegroundWindow's monitor; the primary one when the desktop names no active window.
QScreen* foreground_screen() {
    if (on_x11()) {
        if (auto r = platform::foreground_window_rect()) {
            if (QScreen* s = screen_nearest({r->left, r->top, r->right, r->bottom})) return s;
        }
    }
    return QGuiApplication::primaryScreen();
}

QScreen* primary_screen() {
    if (QScreen* s = QGuiApplication::screenAt(QPoint(0, 0))) return s;
    return QGuiApplication::primaryScreen();
}

std::uint32_t window_dpi(const QWindow& w) {
    const long dpi = std::lround(w.devicePixelRatio() * 96.0);
    return static_cast<std::uint32_t>(std::max(48L, dpi));
}

bool saved_on(const std::optional<SavedPosition>& saved, const MonitorInfo& info) {
    return saved && saved->device == info.device;
}

void move_outer(QWindow& w, const PxPoint& physical, const QScreen& screen) {
    const QPoint logical = to_logical_point(physical, screen);
    if (w.framePosition() != logical) w.setFramePosition(logical);
}

void settle_after_refit(QPointer<LauncherLink> launcher, std::shared_ptr<PlacementState> placement,
                        std::uint64_t generation) {
    if (placement->generation == generation) placement->settled = true;
    // Layouts finish on the next turn; fit the size once more then.
    QTimer::singleShot(0, launcher.data(), [launcher, placement, generation] {
        if (launcher && placement->generation == generation && launcher->is_shown())
            resize_launcher_to_content(*launcher);
    });
}

void retry_refit(QPointer<LauncherLink> launcher, std::shared_ptr<PlacementState> placement, std::uint64_t generation,
                 MonitorInfo info, std::optional<SavedPosition> saved, int attempt) {
    QTimer::singleShot(0, launcher.data(), [=] {
        if (!launcher || placement->generation != generation || !launcher->is_shown()) return;
        if (refit_launcher_height(*launcher, info, saved)) {
            settle_after_refit(launcher, placement, generation);
            return;
        }
        if (attempt < kRefitRetries) retry_refit(launcher, placement, generation, info, saved, attempt + 1);
    });
}

}  // namespace

double LauncherLink::preferred_width() const {
    const QWindow* w = toolkit_window();
    return w ? w->width() : 0;
}

double LauncherLink::preferred_height() const {
    const QWindow* w = toolkit_window();
    return w ? w->height() : 0;
}

PxPoint to_physical_point(const QPoint& logical, const QScreen& screen) {
    const double dpr = screen.devicePixelRatio();
    const QPoint o = screen.geometry().topLeft();
    return {scale_about(logical.x(), o.x(), dpr), scale_about(logical.y(), o.y(), dpr)};
}

QPoint to_logical_point(const PxPoint& physical, const QScreen& screen) {
    const double dpr = screen.devicePixelRatio();
    const QPoint o = screen.geometry().topLeft();
    return {static_cast<int>(std::lround(o.x() + (static_cast<double>(physical.x) - o.x()) / dpr)),
            static_cast<int>(std::lround(o.y() + (static_cast<double>(physical.y) - o.y()) / dpr))};
}

std::optional<MonitorInfo> monitor_info(QScreen* screen) {
    if (!screen) return std::nullopt;
    MonitorInfo info;
    info.screen = screen;
    info.monitor = physical_rect(screen->geometry(), *screen);
    info.work = physical_rect(screen->availableGeometry(), *screen);
    info.device = screen->name().left(32).toStdString();
    info.device_pixel_ratio = screen->devicePixelRatio();
    info.dpi = effective_monitor_dpi(static_cast<std::uint32_t>(std::lround(screen->devicePixelRatio() * 96.0)));
    return info;
}

MonitorChoice choose_launcher_monitor(LauncherPosition mode, PositionMemory& memory, LauncherLink& launcher) {
    MonitorChoice choice;
    switch (mode) {
        case LauncherPosition::center_primary: choice.screen = primary_screen(); break;
        case LauncherPosition::center_active: choice.screen = foreground_screen(); break;
        case LauncherPosition::remember: {
            if (launcher.is_shown()) remember_launcher_position(memory, &launcher);
            if (!memory.last) {
                choice.screen = foreground_screen();
                break;
            }
            const SavedPosition& last = *memory.last;
            for (QScreen* s : QGuiApplication::screens()) {
                if (s->name().left(32).toStdString() == last.device) {
                    choice.screen = s;
                    break;
                }
            }
            if (!choice.screen) choice.screen = screen_nearest({last.x, last.y, std::int64_t(last.x) + 1, std::int64_t(last.y) + 1});
            choice.saved = last;
            break;
        }
    }
    choice.info = monitor_info(choice.screen);
    return choice;
}

void place_launcher_on_monitor(LauncherLink& launcher, const MonitorInfo& info, const std::optional<SavedPosition>& saved) {
    QWindow* w = launcher.toolkit_window();
    if (!w || !info.screen) return;
    const std::uint32_t dpi = info.dpi;
    const double scale = explicit_scale_factor(scale_factor_env()).value_or(dpi / 96.0);
    launcher.set_list_height_limit(list_height_limit(static_cast<double>(info.work.height()), 0, scale));
    const PxSize size = physical_launcher_size(launcher.preferred_width(), launcher.preferred_height(), scale);
    const PxPoint origin =
        launcher_origin_in_work_area(info.work, size.width, size.height, dpi, saved, saved_on(saved, info));
    move_outer(*w, origin, *info.screen);
}

bool refit_launcher_height(LauncherLink& launcher, const MonitorInfo& info, const std::optional<SavedPosition>& saved) {
    QWindow* w = launcher.toolkit_window();
    if (!w || !w->handle()) return false;
    if (!info.screen) return true;
    const double scale = w->devicePixelRatio();
    const double frame = std::max(0, w->frameGeometry().height() - w->geometry().height()) * scale;
    launcher.set_list_height_limit(list_height_limit(static_cast<double>(info.work.height()), frame, scale));
    resize_launcher_to_content(launcher);
    const QRect outer = w->frameGeometry();
    const std::int64_t width = std::llround(outer.width() * scale);
    const std::int64_t height = std::llround(outer.height() * scale);
    const PxPoint origin =
        launcher_origin_in_work_area(info.work, width, height, window_dpi(*w), saved, saved_on(saved, info));
    move_outer(*w, origin, *info.screen);
    return true;
}

void resize_launcher_to_content(LauncherLink& launcher) {
    if (!launcher.is_shown()) return;
    QWindow* w = launcher.toolkit_window();
    if (!w) return;
    const double scale = w->devicePixelRatio();
    const PxSize want = physical_launcher_size(launcher.preferred_width(), launcher.preferred_height(), scale);
    const PxSize now{std::llround(w->width() * scale), std::llround(w->height() * scale)};
    if (want == now) return;
    const int lw = static_cast<int>(std::min<double>(std::lround(static_cast<double>(want.width) / scale), 1 << 24));
    const int lh = static_cast<int>(std::min<double>(std::ceil(static_cast<double>(want.height) / scale), 1 << 24));
    w->resize(lw, lh);
}

bool fit_window_into_work_area(QWindow* window, bool centre) {
    if (!window || !window->isVisible()) return true;
    if (!window->handle()) return false;
    for (const bool pass_centre : {centre, false}) {
        if (window->windowStates() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) return true;
        QScreen* screen = pass_centre ? foreground_screen() : window->screen();
        if (pass_centre && !screen) screen = window->screen();
        if (!screen) return true;
        const QRect work_l = screen->availableGeometry();
        const PxRect work{work_l.left(), work_l.top(), work_l.left() + work_l.width(), work_l.top() + work_l.height()};
        const QRect frame = window->frameGeometry();
        const QRect client = window->geometry();
        const QSize margins(frame.width() - client.width(), frame.height() - client.height());
        const QSize min_client = window->minimumSize();
        const PxRect outer{frame.left(), frame.top(), frame.left() + frame.width(), frame.top() + frame.height()};
        const WorkAreaFit fit = fit_rect_into_work_area(
            outer, {min_client.width() + margins.width(), min_client.height() + margins.height()}, work, pass_centre);
        if (!fit.moved && !fit.resized) return true;
        if (fit.resized) {
            const int cw = std::max<std::int64_t>(1, fit.window.width() - margins.width());
            const int ch = std::max<std::int64_t>(1, fit.window.height() - margins.height());
            window->resize(cw, ch);
        }
        window->setFramePosition(QPoint(static_cast<int>(fit.window.left), static_cast<int>(fit.window.top)));
    }
    return true;
}

bool show_launcher_placed(LauncherLink& launcher, const AppSettings& settings, PositionMemory& memory) {
    QWindow* w = launcher.toolkit_window();
    if (!w) return false;
    const MonitorChoice choice = choose_launcher_monitor(settings.launcher_position, memory, launcher);
    std::shared_ptr<PlacementState> placement = memory.placement;
    const std::uint64_t generation = ++placement->generation;
    placement->settled = false;

    if (choice.info && !w->handle()) place_launcher_on_monitor(launcher, *choice.info, choice.saved);
    if (!w->isVisible()) w->show();
    if (w->windowStates() & Qt::WindowMinimized) w->setWindowStates(w->windowStates() & ~Qt::WindowMinimized);
    if (!w->isVisible()) return false;

    if (choice.info) {
        QPointer<LauncherLink> weak(&launcher);
        if (refit_launcher_height(launcher, *choice.info, choice.saved)) {
            settle_after_refit(weak, placement, generation);
        } else {
            place_launcher_on_monitor(launcher, *choice.info, choice.saved);
            retry_refit(weak, placement, generation, *choice.info, choice.saved, 1);
        }
    }
    return true;
}

void end_launcher_placement(PositionMemory& memory) {
    ++memory.placement->generation;
    memory.placement->settled = false;
}

}  // namespace murvale::app
