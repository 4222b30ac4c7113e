import QtQuick
import Murvale

// One result row: icon, name and target, the alias and "已停用" badges, the more button. The row
// starts nothing itself: it makes itself the launcher's current row and raises the launcher's
// launchRow or openMenu. Everything shown is computed from `row` and `rowIndex`, so a reused row
// follows its new entry at once.
Item {
    id: resultRow

    property QtObject launcher
    // The model entry (its roles) and its index in the launcher's results.
    property var row
    property int rowIndex: -1
    // Set by the list while the row waits in its pool, and whether the row is a Tab stop now: a
    // pooled row or one out of view never is.
    property bool pooled: false
    property bool tabStop: true
    // The list hands the focus back to the item that last had it: a pooled row gives it up.
    onPooledChanged: if (pooled) keyScope.focus = false

    // As every window shows a text from data: one line, cut, nothing invisible or turning it round.
    readonly property string alias: row ? Shown.line(row.alias) : ""
    readonly property string title: row ? Shown.line(row.title) : ""
    readonly property string target: row ? Shown.line(row.target) : ""
    readonly property bool commandEnabled: row ? row.enabled : true
    readonly property bool hasIcon: row ? row.hasIcon : false
    readonly property int targetKind: row ? row.targetKind : 4

    readonly property bool isCurrent: launcher ? launcher.selectedIndex === rowIndex : false
    // The touch area holds the content, so it stays hovered while the pointer is on the more button.
    readonly property bool hovered: touch.pointerInside
    readonly property bool highlighted: isCurrent || hovered || more.hovered
    readonly property string displayName: title.length > 0 ? title : alias
    readonly property bool showAlias: title.length > 0 && alias.toLowerCase() !== title.toLowerCase()
    readonly property bool keyFocus: keyScope.activeFocus
    // The row with the focus ring is the selected row: every row key acts on the row the user sees.
    onKeyFocusChanged: {
        if (keyFocus && !pooled && rowIndex >= 0 && launcher && launcher.selectedIndex !== rowIndex)
            launcher.selectedIndex = rowIndex
    }

    // The tone of the target kind: its strong colour tints the line icon, its soft one fills the box.
    readonly property int kindTone: targetKind === 0 ? ToneKind.Accent
                                  : targetKind === 1 ? ToneKind.Warning
                                  : targetKind === 2 || targetKind === 3 ? ToneKind.Info
                                  : ToneKind.Neutral
    readonly property url kindIcon: targetKind === 0 ? Icons.appWindow
                                  : targetKind === 1 ? Icons.folder
                                  : targetKind === 2 ? Icons.globe
                                  : targetKind === 3 ? Icons.link
                                  : Icons.command

    width: launcher ? launcher.contentWidth : 652
    height: Theme.rowHeight + 2

    function activateRow() {
        if (rowIndex < 0 || pooled) return
        launcher.selectedIndex = rowIndex
        launcher.launchRow(rowIndex)
    }

    // anchor: {x, top, bottom, fromRight} in window coordinates.
    function rowMenuRequested(anchor) {
        if (rowIndex < 0 || pooled) return
        launcher.selectedIndex = rowIndex
        launcher.menuFromKeyboard = false
        launcher.openMenu(rowIndex, anchor.x, anchor.top, anchor.bottom, anchor.fromRight)
    }

    // Long aliases are shortened in their badge so that the name column keeps its room.
    TextMetrics {
        id: aliasMetrics
        font.family: Theme.fontFamily
        font.pixelSize: 12
        text: resultRow.alias
        elide: Text.ElideRight
        elideWidth: 200 - 2 * 10
    }

    Item {
        id: dimming
        objectName: "dimming"
        y: 1
        width: parent.width
        height: Theme.rowHeight
        opacity: resultRow.commandEnabled ? 1.0 : 0.5

        Rectangle {
            id: card
            objectName: "launcher.row." + resultRow.rowIndex
            width: parent.width
            height: Theme.rowHeight
            radius: Theme.radiusMedium
            color: resultRow.isCurrent ? Theme.accentSoft : (resultRow.hovered ? Theme.surfaceMuted : "transparent")

            Accessible.role: Accessible.Button
            Accessible.name: resultRow.displayName
            Accessible.onPressAction: resultRow.activateRow()

            Rectangle {
                objectName: "currentMarker"
                visible: resultRow.isCurrent
                y: 10
                width: 3
                height: 32
                radius: 6
                color: Theme.accent
            }

            PointerArea {
                id: touch
                pointerCursor: Qt.ArrowCursor
                objectName: "touch"
                anchors.fill: parent
                acceptedButtons: Qt.LeftButton | Qt.RightButton
                onClicked: (mouse) => { if (mouse.button === Qt.LeftButton) resultRow.activateRow() }
                onReleased: (mouse) => {
                    // A right press let go outside the row opens no menu.
                    const inside = mouse.x >= 0 && mouse.y >= 0 && mouse.x < width && mouse.y < height
                    if (mouse.button !== Qt.RightButton || !inside) return
                    const p = mapToItem(null, mouse.x, mouse.y)
                    resultRow.rowMenuRequested({ x: p.x, top: p.y, bottom: p.y, fromRight: false })
                }

                // Icon column: 34 px at the left padding.
                Rectangle {
                    id: iconBox
                    objectName: "iconBox"
                    x: Theme.space3
                    y: 9
                    width: Theme.controlHeight
                    height: Theme.controlHeight
                    radius: Theme.radiusMedium
                    color: resultRow.hasIcon ? "transparent" : Theme.toneBackgroundColors(resultRow.kindTone)

                    Loader {
                        active: resultRow.hasIcon
                        x: 5
                        y: 5
                        width: 24
                        height: 24
                        sourceComponent: AppIconImage {
                            objectName: "appIcon"
                            image: resultRow.row ? resultRow.row.icon : undefined
                            Accessible.role: Accessible.Graphic
                        }
                    }
                    Loader {
                        active: !resultRow.hasIcon
                        x: 7
                        y: 7
                        width: 20
                        height: 20
                        sourceComponent: LineIcon {
                            objectName: "kindIcon"
                            source: resultRow.kindIcon
                            color: Theme.toneForegroundColor(resultRow.kindTone)
                            Accessible.role: Accessible.Graphic
                        }
                    }
                }

                // Text column: everything between the icon and the right column.
                Item {
                    id: textColumn
                    objectName: "textColumn"
                    x: iconBox.x + iconBox.width + Theme.space3
                    width: Math.max(0, rightColumn.x - Theme.space3 - x)
                    height: Theme.rowHeight
                    clip: true

                    Column {
                        width: parent.width
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 2

                        Text {
                            objectName: "name"
                            width: parent.width
                            text: resultRow.displayName
                            textFormat: Text.PlainText
                            wrapMode: Text.NoWrap
                            font.family: Theme.fontFamily
                            font.pixelSize: 15
                            font.weight: Theme.fontWeightRegular
                            color: Theme.text
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                        Text {
                            objectName: "target"
                            width: parent.width
                            text: resultRow.target
                            textFormat: Text.PlainText
                            wrapMode: Text.NoWrap
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontSizeSmall
                            color: Theme.textSecondary
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                    }
                }

                // Right column: the badges, 4 px, then the 24 px slot of the more button.
                Item {
                    id: rightColumn
                    objectName: "rightColumn"
                    x: parent.width - Theme.space3 - width
                    width: badges.width + Theme.space1 + 24
                    height: Theme.rowHeight

                    Row {
                        id: badges
                        objectName: "badges"
                        y: (Theme.rowHeight - 24) / 2
                        spacing: Theme.space3

                        Loader {
                            active: resultRow.showAlias
                            visible: active
                            sourceComponent: RowBadge {
                                objectName: "aliasBadge"
                                text: aliasMetrics.elidedText
                                tone: ToneKind.Neutral
                                badgeHeight: 24
                                paddingX: 10
                                fontSize: 12
                                fontWeight: Theme.fontWeightRegular
                                Accessible.name: resultRow.alias
                            }
                        }
                        Loader {
                            active: !resultRow.commandEnabled
                            visible: active
                            sourceComponent: RowBadge {
                                objectName: "disabledBadge"
                                text: "已停用"
                                tone: ToneKind.Warning
                                badgeHeight: 24
                                paddingX: 10
                                fontSize: 12
                                fontWeight: Theme.fontWeightRegular
                            }
                        }
                    }

                    MoreActionsButton {
                        id: more
                        x: rightColumn.width - 24
                        y: 15
                        visible: resultRow.highlighted
                        accessibleId: card.objectName + ".more"
                        onClicked: {
                            const p = more.mapToItem(null, 0, 0)
                            resultRow.rowMenuRequested({ x: p.x + 24, top: p.y - 2, bottom: p.y + 24, fromRight: true })
                        }
                    }
                }
            }

            // Reached by Tab only; Return and Space launch, the window's keys pass on.
            Item {
                id: keyScope
                objectName: "keyScope"
                anchors.fill: parent
                // A focused row that leaves the view gives up the focus to the list (ListFocus).
                activeFocusOnTab: resultRow.tabStop || keyScope.activeFocus
                Keys.onPressed: (event) => {
                    event.accepted = resultRow.launcher.buttonKeyPressed(event.key, event.modifiers,
                                                                         () => resultRow.activateRow())
                }
            }

            // A row reached with Tab shows where the keyboard is; inside the row, as the list clips.
            Rectangle {
                objectName: "focusRing"
                visible: keyScope.activeFocus
                anchors.fill: parent
                radius: Theme.radiusMedium
                color: "transparent"
                border.width: 2
                border.color: Theme.focusRing
            }
        }
    }
}
