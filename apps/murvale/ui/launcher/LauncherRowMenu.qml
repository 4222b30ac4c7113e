import QtQuick
import Murvale

// The row action menu: the launcher's menuEntries top to bottom, 28 px per entry, 7 px per
// separator, below its anchor when it fits and above it otherwise.
Item {
    id: layer

    property QtObject launcher

    readonly property real menuHeight: launcher ? launcher.menuHeight : 0
    readonly property real menuTop: {
        if (!launcher) return 0
        const h = layer.height
        if (h >= launcher.menuAnchorBottom + menuHeight + 8) return launcher.menuAnchorBottom
        if (launcher.menuAnchorTop - menuHeight >= 8) return launcher.menuAnchorTop - menuHeight
        return Math.max(h - menuHeight - 8, 8)
    }

    Rectangle {
        id: menu
        objectName: "launcher.menu"
        x: layer.launcher ? layer.launcher.menuLeft : 0
        y: layer.menuTop
        width: 264
        height: layer.menuHeight
        radius: Theme.radiusMedium
        color: Theme.surface
        border.width: 1
        border.color: Theme.border

        Accessible.role: Accessible.PopupMenu
        Accessible.name: "更多操作"

        // Clicks between entries stay on the menu.
        MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons }

        Column {
            x: 4
            y: 4
            width: menu.width - 8

            Repeater {
                model: layer.launcher ? layer.launcher.menuEntries : null

                delegate: Item {
                    id: entry
                    required property int index
                    required property string action
                    required property string label
                    required property string shortcut
                    required property bool separator

                    readonly property bool highlighted: (layer.launcher && layer.launcher.menuFocusIndex === index) || entryTouch.containsMouse

                    objectName: "launcher.menu." + index
                    width: parent.width
                    height: separator ? 7 : 28
                    Accessible.role: separator ? Accessible.Separator : Accessible.MenuItem
                    Accessible.name: label
                    Accessible.onPressAction: layer.launcher.activateMenuEntry(index)

                    Rectangle {
                        visible: entry.separator
                        x: 6
                        y: 3
                        width: parent.width - 12
                        height: 1
                        color: Theme.border
                    }

                    Rectangle {
                        visible: !entry.separator
                        anchors.fill: parent
                        radius: Theme.radiusSmall
                        color: entry.highlighted ? Theme.accentSoft : "transparent"

                        Text {
                            x: 10
                            height: parent.height
                            text: entry.label
                            textFormat: Text.PlainText
                            verticalAlignment: Text.AlignVCenter
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontSizeBody
                            color: Theme.text
                        }
                        Text {
                            anchors.right: parent.right
                            anchors.rightMargin: 10
                            height: parent.height
                            text: entry.shortcut
                            textFormat: Text.PlainText
                            verticalAlignment: Text.AlignVCenter
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontSizeCaption
                            color: Theme.textMuted
                        }
                        MouseArea {
                            id: entryTouch
                            anchors.fill: parent
                            hoverEnabled: true
                            onClicked: layer.launcher.activateMenuEntry(entry.index)
                        }
                    }
                }
            }
        }
    }
}
