import QtQuick
import Murvale

// The ranked rows, 54 px each, moved by the launcher's listViewportY inside its clipped area.
// A row launches on a click, Return or Space; its more button and a right-button release open
// its action menu beside it.
Item {
    id: list

    property QtObject launcher

    objectName: "launcher.list"
    Accessible.role: Accessible.List
    Accessible.name: "搜索结果"

    Column {
        id: rows
        y: list.launcher ? list.launcher.listViewportY : 0
        width: list.width

        Repeater {
            model: list.launcher ? list.launcher.results : null

            delegate: Rectangle {
                id: row

                required property int index
                required property var model

                readonly property bool current: list.launcher && list.launcher.selectedIndex === index
                readonly property string primaryText: model.title.length > 0 ? model.title : model.alias

                objectName: "launcher.row." + index
                width: rows.width
                height: 54
                radius: Theme.radiusMedium
                color: current ? Theme.accentSoft : (rowTouch.containsMouse ? Theme.surfaceMuted : "transparent")

                Accessible.role: Accessible.ListItem
                Accessible.name: primaryText + " " + model.alias
                Accessible.selected: current
                Accessible.onPressAction: row.activate()

                function activate() {
                    list.launcher.selectedIndex = index
                    list.launcher.launchRow(index)
                }

                function requestMenu(x, top, bottom, alignRight) {
                    list.launcher.selectedIndex = index
                    list.launcher.menuFromKeyboard = false
                    list.launcher.openMenu(index, x, top, bottom, alignRight)
                }

                Rectangle {
                    x: 12
                    y: 11
                    width: 32
                    height: 32
                    radius: Theme.radiusSmall
                    color: row.current ? Theme.surface : Theme.surfaceMuted
                    LineIcon {
                        anchors.centerIn: parent
                        width: 18
                        height: 18
                        source: model.targetKind === 2 ? Icons.globe
                              : model.targetKind === 1 ? Icons.folder
                              : model.targetKind === 0 ? Icons.appWindow : Icons.file
                        color: row.current ? Theme.accent : Theme.textSecondary
                    }
                }

                Text {
                    x: 56
                    y: 8
                    width: aliasBadge.x - x - 8
                    text: row.primaryText
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.family: Theme.fontFamily
                    font.pixelSize: 14
                    font.weight: Theme.fontWeightMedium
                    color: Theme.text
                }

                Text {
                    x: 56
                    y: 30
                    width: aliasBadge.x - x - 8
                    text: model.target
                    textFormat: Text.PlainText
                    elide: Text.ElideMiddle
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSizeSmall
                    color: Theme.textMuted
                }

                RowBadge {
                    id: aliasBadge
                    x: more.x - 10 - width
                    y: (row.height - height) / 2
                    width: implicitWidth
                    text: model.alias
                    tone: row.current ? ToneKind.Accent : ToneKind.Neutral
                }

                MouseArea {
                    id: rowTouch
                    anchors.fill: parent
                    hoverEnabled: true
                    acceptedButtons: Qt.LeftButton | Qt.RightButton
                    onClicked: (mouse) => { if (mouse.button === Qt.LeftButton) row.activate() }
                    onReleased: (mouse) => {
                        if (mouse.button !== Qt.RightButton) return
                        const p = mapToItem(null, mouse.x, mouse.y)
                        row.requestMenu(p.x, p.y, p.y, false)
                    }
                }

                MoreActionsButton {
                    id: more
                    x: row.width - 12 - width
                    y: Math.max(Theme.rowHeight - 22, 0) / 2 + 1
                    accessibleId: row.objectName + ".more"
                    onClicked: {
                        const p = more.mapToItem(null, 0, 0)
                        row.requestMenu(p.x + 24, p.y - 2, p.y + 24, true)
                    }
                }
            }
        }
    }
}
