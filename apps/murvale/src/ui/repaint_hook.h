#pragma once
// The redraw hook of a window: each time the window layer exposes the native window with something
// to draw, the root's `repaintTick` grows by one. MurvaleWindow's RepaintNudge reads it, so the scene
// is marked dirty and drawn again even when nothing else changed.

#include <QtGui/QWindow>

namespace murvale::app {

// Installs the hook on `window` (a MurvaleWindow or any window with an int `repaintTick`). The hook
// lives as long as the window and never consumes an event. Installing twice adds nothing.
void install_repaint_hook(QWindow* window);

}  // namespace murvale::app
