import QtQuick

// Gives a dialog's key scope the keyboard focus with nothing inside it focused. A focus scope
// hands the focus on to the child that held it last, so a reopened dialog would start with the
// button of its last opening ringed, and Return would answer at once.
QtObject {
    function inside(item, scope) {
        for (let at = item; at; at = at.parent) if (at === scope) return true
        return false
    }

    function takeEmpty(scope) {
        scope.forceActiveFocus(Qt.OtherFocusReason)
        for (let guard = 0; guard < 32; ++guard) {
            const f = scope.Window.activeFocusItem
            if (!f || f === scope || !inside(f, scope)) return
            f.focus = false
        }
    }
}
