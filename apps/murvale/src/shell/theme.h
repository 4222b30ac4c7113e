#pragma once
// Theme following: the theme setting becomes one dark flag, applied to every open window
// through its hook and re-applied when the system switches between light and dark.
// UI thread only.

#include "murvale/core/settings.h"

#include <functional>
#include <memory>

namespace murvale::app {

class LauncherLink;

// The system's colour preference. The portal source is the real one; tests install fakes.
class SystemThemeSource {
public:
    virtual ~SystemThemeSource() = default;
    virtual bool prefers_dark() = 0;
};

// Installs the source `system_prefers_dark` asks; nothing installed means light.
void set_system_theme_source(std::shared_ptr<SystemThemeSource> source);
bool system_prefers_dark();

// A hook takes the wanted dark flag and answers false once its window is gone.
using ThemeHook = std::function<bool(bool dark)>;

// 0 system, 1 light, anything else dark.
void set_theme_mode(int mode);
inline void set_theme_mode(ThemeMode mode) { set_theme_mode(static_cast<int>(mode)); }
// Under "system": re-reads the preference and applies it when it changed.
void refresh_system_theme();
void apply_theme_to_windows(bool dark);
// Applies the current flag at once, then keeps the hook.
void register_theme_hook(ThemeHook hook);
// The launcher's hook, through its weak handle.
void follow_launcher_theme(LauncherLink* launcher);

int current_theme_mode();
bool current_theme_dark();

// For tests: back to mode 0, light, no hooks, no source.
void reset_theme_state();

}  // namespace murvale::app
