import QtQuick
import QtQuick.Controls
import Murvale

// The root every window of the program is built on. It carries what each window shares: the window
// background, the UI font for the standard controls, the palette that the standard widgets (text
// fields, check boxes, combo boxes, menus and their popups) draw with, and the redraw counter.
// The palette is bound to the Theme scheme, so a switch of Theme.dark repaints the standard widgets
// in the same pass as the program's own elements.
ApplicationWindow {
    id: root

    // Raised by the window's redraw hook (install_repaint_hook); only grows.
    property int repaintTick: 0

    color: Theme.windowBackground
    font.family: Theme.fontFamily
    font.pixelSize: Theme.fontSizeBody

    palette.window: Theme.windowBackground
    palette.alternateBase: Theme.surfaceMuted
    palette.brightText: Theme.textOnSolid
    palette.highlightedText: Theme.textOnSolid
    palette.placeholderText: Theme.textMuted
    palette.light: Theme.surface
    palette.midlight: Theme.surfaceMuted
    palette.mid: Theme.border
    palette.dark: Theme.borderStrong
    palette.shadow: Theme.overlay
    palette.link: Theme.accent
    palette.linkVisited: Theme.accent
    palette.toolTipBase: Theme.surface
    palette.toolTipText: Theme.text
    // Set per group, so that the disabled colours never depend on the order bindings apply in.
    palette.active.windowText: Theme.text
    palette.inactive.windowText: Theme.text
    palette.disabled.windowText: Theme.textMuted
    palette.active.text: Theme.text
    palette.inactive.text: Theme.text
    palette.disabled.text: Theme.textMuted
    palette.active.buttonText: Theme.text
    palette.inactive.buttonText: Theme.text
    palette.disabled.buttonText: Theme.textMuted
    palette.active.base: Theme.surface
    palette.inactive.base: Theme.surface
    palette.disabled.base: Theme.surfaceMuted
    palette.active.button: Theme.surfaceMuted
    palette.inactive.button: Theme.surfaceMuted
    palette.disabled.button: Theme.surfaceMuted
    palette.active.highlight: Theme.accentSolid
    palette.inactive.highlight: Theme.accentSolid
    palette.disabled.highlight: Theme.borderStrong

    Connections {
        target: Theme
        function onDarkChanged() { WindowSupport.refreshStandardPalettes(root) }
    }

    // A key that moves buttons under a still pointer moves the hover tint with them.
    HoverRefresh { window: root }

    RepaintNudge {
        anchors.fill: parent
        z: -1
        tick: root.repaintTick
    }
}
