import QtQuick
import Murvale

// One row of the file browser's list: the entry's line icon and name on a 32 px body. The root
// takes the navigation keys (they pass up from the focused area); the first focus area is the Tab
// stop, the second takes focus when the selection moves here. Both are enabled only while the rows
// can be acted on, so a click, Enter or Space does nothing while a read runs, after the pick has
// been answered, or while the typed address differs from the listed folder.
Item {
    id: row

    required property int index
    required property string label
    // The window: its properties, entryName and selectRow.
    required property var browser

    readonly property bool rowActionable: browser.rowsActionable
    readonly property bool rowHovered: pointer.pointerInside && rowActionable
    // A file name from the disk, shown as every text from outside is.
    readonly property string rowName: Shown.line(browser.entryName(label))
    // U+1F4C1 and a space: the first five bytes of a folder's label.
    readonly property bool isFolder: label.length >= 3 && label.codePointAt(0) === 0x1F4C1 && label.charAt(2) === " "
    readonly property int focusSerial: browser.selectedIndex === index ? browser.selectionSerial : 0

    function open() { browser.openEntry(index) }
    function activate() {
        if (rowActionable) open()
    }
    // Whole rows of the visible list height, at least one; targets limited to 32 bits.
    function clampTarget(t) { return Math.max(-2147483648, Math.min(2147483647, t)) }

    onFocusSerialChanged: {
        if (focusSerial > 0) secondFocus.forceActiveFocus(Qt.OtherFocusReason)
    }

    width: browser.listContentWidth
    height: 32
    implicitWidth: 14 + 16 + 6 + (nameSlot.item ? nameSlot.item.implicitWidth : 0) + 14

    Keys.onPressed: event => {
        let target
        switch (event.key) {
        case Qt.Key_Down: target = index + 1; break
        case Qt.Key_Up: target = index - 1; break
        case Qt.Key_PageDown: target = index + browser.pageStep; break
        case Qt.Key_PageUp: target = index - browser.pageStep; break
        case Qt.Key_Home: target = 0; break
        case Qt.Key_End: target = browser.entries.length - 1; break
        default:
            event.accepted = false
            return
        }
        event.accepted = true
        browser.selectRow(clampTarget(target))
    }

    Item {
        id: opacityLayer
        width: row.width
        height: 32
        opacity: row.rowActionable ? 1.0 : 0.42

        Rectangle {
            id: body
            objectName: "picker.row." + row.index
            width: row.width
            height: 32
            radius: Theme.radiusMedium
            border.width: 0
            color: row.rowHovered ? Theme.surfaceMuted : "transparent"
            Behavior on color { ColorAnimation { duration: Theme.durationFast; easing.type: Easing.Linear } }
            enabled: row.rowActionable
            Accessible.role: Accessible.Button
            Accessible.name: Shown.line(row.label)
            Accessible.onPressAction: row.activate()

            // Icon and name as a centred pair; only a row too narrow for both shrinks the name.
            Row {
                id: content
                x: Math.max(14, (parent.width - width) / 2)
                height: 32
                spacing: 6

                LineIcon {
                    width: 16
                    height: 32
                    source: row.isFolder ? Icons.folder : Icons.file
                    color: Theme.textSecondary
                    Accessible.role: Accessible.Graphic
                }
                Loader {
                    id: nameSlot
                    objectName: "rowNamePart"
                    active: row.rowName !== ""
                    visible: active
                    sourceComponent: Text {
                        width: Math.min(implicitWidth, Math.max(0, row.width - 14 - 16 - 6 - 14))
                        height: 32
                        text: row.rowName
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSizeBody
                        font.weight: Theme.fontWeightMedium
                        color: Theme.textSecondary
                        horizontalAlignment: Text.AlignLeft
                        verticalAlignment: Text.AlignVCenter
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
            }

            Loader {
                objectName: "firstBorderPart"
                active: firstFocus.activeFocus
                x: -3
                y: -3
                width: row.width + 6
                height: 38
                sourceComponent: ringComponent
            }

            PointerArea {
                id: pointer
                objectName: "rowPointer"
                anchors.fill: parent
                acceptedButtons: Qt.LeftButton
                pointerCursor: row.rowActionable ? Qt.PointingHandCursor : Qt.ArrowCursor
                onClicked: row.activate()
            }

            Item {
                id: firstFocus
                objectName: "rowFocus"
                anchors.fill: parent
                enabled: row.rowActionable
                activeFocusOnTab: true
                Keys.onPressed: event => {
                    if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                        event.accepted = true
                        row.open()
                    } else {
                        event.accepted = false
                    }
                }
                onActiveFocusChanged: if (activeFocus) row.browser.revealRow(row)
            }
            Item {
                id: secondFocus
                objectName: "rowSelectedFocus"
                anchors.fill: parent
                enabled: row.rowActionable
                Keys.onPressed: event => {
                    if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
                        event.accepted = true
                        row.open()
                    } else {
                        event.accepted = false
                    }
                }
                onActiveFocusChanged: if (activeFocus) row.browser.revealRow(row)
            }

            Loader {
                objectName: "secondBorderPart"
                active: secondFocus.activeFocus
                x: -3
                y: -3
                width: row.width + 6
                height: 38
                sourceComponent: ringComponent
            }
        }
    }

    Component {
        id: ringComponent
        Rectangle {
            objectName: "rowRing"
            radius: 11
            color: "transparent"
            border.width: 2
            border.color: Theme.focusRing
            Accessible.ignored: true
        }
    }
}
