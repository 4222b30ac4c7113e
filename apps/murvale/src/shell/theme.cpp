/*
 * Keeps the theme mode, the dark flag it resolves to and the hooks that carry the flag to windows
 * in one static state. Setting the mode, or a system change while in mode 0, stores the new flag
 * first and then runs the hooks; a hook that answers false is dropped.
 */
#include "shell/theme.h"

#include "shell/launcher_link.h"

#include <QPointer>

#include <vector>

namespace murvale::app {

namespace {

struct ThemeState {
    int mode = 0;
    bool dark = false;
    std::vector<ThemeHook> hooks;
    std::shared_ptr<SystemThemeSource> source;
};

ThemeState& state() {
    static ThemeState s;
    return s;
}

}  // namespace

void set_system_theme_source(std::shared_ptr<SystemThemeSource> source) { state().source = std::move(source); }

bool system_prefers_dark() {
    auto& source = state().source;
    return source && source->prefers_dark();
}

void set_theme_mode(int mode) {
    const bool dark = mode == 0 ? system_prefers_dark() : mode != 1;
    state().mode = mode;
    // Stored before the hooks run, since a hook registered during the run is given this flag
    // rather than the argument.
    state().dark = dark;
    apply_theme_to_windows(dark);
}

void refresh_system_theme() {
    if (state().mode != 0) return;
    const bool dark = system_prefers_dark();
    if (dark == state().dark) return;
    state().dark = dark;
    apply_theme_to_windows(dark);
}

void apply_theme_to_windows(bool dark) {
    // Taken out first so that a hook may register new hooks while it runs.
    std::vector<ThemeHook> running = std::move(state().hooks);
    state().hooks.clear();
    std::vector<ThemeHook> kept;
    for (auto& hook : running) {
        if (hook(dark)) kept.push_back(std::move(hook));
    }
    // Appended, so hooks registered during the run stay, placed ahead of the older ones.
    for (auto& hook : kept) state().hooks.push_back(std::move(hook));
}

void register_theme_hook(ThemeHook hook) {
    // A hook whose window is already gone is run once and not kept.
    if (!hook(state().dark)) return;
    state().hooks.push_back(std::move(hook));
}

void follow_launcher_theme(LauncherLink* launcher) {
    QPointer<LauncherLink> weak(launcher);
    register_theme_hook([weak](bool dark) {
        if (!weak) return false;
        weak->set_theme_dark(dark);
        return true;
    });
}

int current_theme_mode() { return state().mode; }
bool current_theme_dark() { return state().dark; }

void reset_theme_state() { state() = ThemeState{}; }

}  // namespace murvale::app
