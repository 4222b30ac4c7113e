import QtQuick
import Murvale

// The row action menu: a shadowed panel listing the launcher's menuEntries, 28 px per entry and
// 7 px per separator between 4 px of padding, below its row when it fits there, else above it,
// else as low as the window allows. The highlight is the launcher's menuFocusIndex: an entry the
// pointer moves onto takes it, leaving keeps it. A menu that opens under a resting pointer (Ctrl+K
// with the mouse over the window) keeps its keyboard highlight until the pointer really moves.
// Choosing an entry goes through activateMenuEntry, as the keys do. The dismiss layer below it is
// LauncherMenuBackdrop.
Item {
    id: menuLayer

    property QtObject launcher

    readonly property QtObject entries: launcher ? launcher.menuEntries : null
    readonly property int entryCount: entries ? entries.count : 0
    // The panel's own height from its entries (the models are replaced whole, never edited).
    readonly property real panelHeight: {
        let h = 8
        for (let i = 0; i < entryCount; ++i) h += entries.isSeparator(i) ? 7 : 28
        return h
    }
    readonly property real anchorTop: launcher ? launcher.menuAnchorTop : 0
    readonly property real anchorBottom: launcher ? launcher.menuAnchorBottom : 0
    readonly property real panelY: {
        const h = panelHeight
        const w = menuLayer.height
        if (w >= anchorBottom + h + 8) return anchorBottom
        if (anchorTop - h >= 8) return anchorTop - h
        return Math.max(w - h - 8, 8)
    }

    // Where the pointer was at the last hover event anywhere over the window; entries see an event
    // before this records it, so an entry can tell a moving pointer from one that rests.
    property point lastPointer
    property bool pointerSeen: false

    function pointerOver(index, p) {
        const moved = pointerSeen && (p.x !== lastPointer.x || p.y !== lastPointer.y)
        if (moved && launcher) launcher.menuFocusIndex = index
    }

    HoverHandler {
        onPointChanged: {
            menuLayer.lastPointer = point.position
            menuLayer.pointerSeen = true
        }
    }

    SoftShadow {
        objectName: "menuShadow"
        x: panel.x
        y: panel.y
        width: panel.width
        height: panel.height
        radius: Theme.radiusMedium
        offsetY: 4
        blur: 18
        shadowColor: Theme.overlay
    }

    Rectangle {
        id: panel
        objectName: "launcher.menu"
        x: menuLayer.launcher ? menuLayer.launcher.menuLeft : 0
        y: menuLayer.panelY
        width: 264
        height: menuLayer.panelHeight
        radius: Theme.radiusMedium
        color: Theme.surface
        border.width: 1
        border.color: Theme.borderStrong

        Accessible.role: Accessible.List
        Accessible.name: "更多操作"

        // Clicks between the entries stay on the panel instead of closing the menu.
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
        }

        Column {
            x: 4
            y: 4
            width: 256

            Repeater {
                model: menuLayer.entries

                delegate: Item {
                    id: slot

                    required property int index
                    required property string action
                    required property string label
                    required property string shortcut
                    required property bool separator

                    readonly property bool highlighted: menuLayer.launcher ? menuLayer.launcher.menuFocusIndex === index : false

                    objectName: "menuSlot." + index
                    width: 256
                    height: separator ? 7 : 28

                    Loader {
                        active: slot.separator
                        sourceComponent: Rectangle {
                            objectName: "separator"
                            x: 8
                            y: 3
                            width: 240
                            height: 1
                            color: Theme.border
                        }
                    }

                    Loader {
                        active: !slot.separator
                        width: 256
                        height: 28
                        sourceComponent: Rectangle {
                            id: entry
                            objectName: "launcher.menu." + slot.action
                            radius: Theme.radiusSmall
                            color: slot.highlighted ? (entryTouch.pressed ? Theme.accentBorder : Theme.accentSoft)
                                                    : "transparent"

                            Accessible.role: Accessible.Button
                            Accessible.name: slot.label
                            Accessible.description: slot.shortcut
                            Accessible.onPressAction: menuLayer.launcher.activateMenuEntry(slot.index)

                            Text {
                                objectName: "label"
                                x: 10
                                width: Math.max(0, shortcutText.x - Theme.space3 - x)
                                height: 28
                                text: slot.label
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                verticalAlignment: Text.AlignVCenter
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.fontSizeBody
                                color: Theme.text
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                            }
                            Text {
                                id: shortcutText
                                objectName: "shortcut"
                                x: 256 - 10 - width
                                width: implicitWidth
                                height: 28
                                text: slot.shortcut
                                textFormat: Text.PlainText
                                verticalAlignment: Text.AlignVCenter
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.fontSizeSmall
                                color: Theme.textMuted
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                            }
                            MouseArea {
                                id: entryTouch
                                anchors.fill: parent
                                hoverEnabled: true
                                onContainsMouseChanged: {
                                    if (containsMouse) menuLayer.pointerOver(slot.index, mapToItem(menuLayer, mouseX, mouseY))
                                }
                                onPositionChanged: (mouse) => {
                                    if (containsMouse) menuLayer.pointerOver(slot.index, mapToItem(menuLayer, mouse.x, mouse.y))
                                }
                                onClicked: menuLayer.launcher.activateMenuEntry(slot.index)
                            }
                        }
                    }
                }
            }
        }
    }
}
