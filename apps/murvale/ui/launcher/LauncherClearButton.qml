import QtQuick
import Murvale

// The clear button at the end of the search row, present while there is a query. The launcher
// does the clearing (query, scroll position, search, focus) when it reports `activated`.
Item {
    id: cell

    signal activated()
    signal passKey(var event)

    implicitWidth: button.implicitWidth
    implicitHeight: Theme.controlHeightLarge

    LauncherIconButton {
        id: button
        y: 12
        width: cell.width
        accessibleId: "launcher.clear"
        label: "清空输入"
        icon: Icons.x
        onActivated: cell.activated()
        onPassKey: (event) => cell.passKey(event)
    }
}
