import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Murvale

// One row of the command list, 48 px: the icon tile, the title with its badges over the alias and
// target, the current-row marker outside batch mode and the check box in it. The touch area lies
// above everything, the check box included, so a click anywhere in the row acts the same: it
// focuses the list, then selects the row (or, in batch mode, flips its membership).
Rectangle {
    id: row

    property var window
    required property int index
    required property var model
    readonly property var record: model
    readonly property bool batch: window ? window.batchMode : false
    readonly property bool busy: window ? window.busy : false
    readonly property bool current: window ? window.currentRow === index : false
    readonly property bool selected: record.selected === true
    readonly property bool commandEnabled: record.enabled !== false
    readonly property string titleOrAlias: record.title ? record.title : (record.alias || "")
    readonly property url kindIcon: {
        switch (record.targetKind) {
        case 0: return Icons.appWindow
        case 1: return Icons.folder
        case 2: return Icons.globe
        case 3: return Icons.link
        default: return Icons.command
        }
    }
    // Selects the row as a click outside batch mode does, without moving the focus.
    function select() {
        if (!busy && !batch) window.rowClicked(index)
    }

    height: 48
    radius: 8
    color: (batch && selected) || (!batch && current) ? Theme.accentSoft
         : touch.containsMouse ? Theme.surfaceStrong : "transparent"
    objectName: batch ? "" : "manager.row." + index
    Accessible.role: Accessible.Button
    Accessible.name: titleOrAlias
    Accessible.onPressAction: row.select()
    // The list gives its current item the focus (a new model makes row 0 current for a moment);
    // the row frame itself is no focus element, only its focus scope is.
    onFocusChanged: if (focus) focus = false

    FocusScope {
        id: rowFocus
        objectName: "rowFocus"
        anchors.fill: parent
        enabled: !row.busy && !row.batch
        activeFocusOnTab: true
        Keys.onPressed: (event) => {
            if (event.text === " " || event.text === "\n" || event.text === "\r") {
                event.accepted = true
                row.select()
            }
        }
    }

    Loader {
        objectName: "currentMarkerSlot"
        active: !row.batch && row.current
        x: 0; y: 10; width: 3; height: 28
        sourceComponent: Rectangle { objectName: "currentMarker"; radius: 6; color: Theme.accent }
    }

    RowLayout {
        id: cells
        anchors.fill: parent
        anchors.leftMargin: Theme.space2
        anchors.rightMargin: Theme.space2
        spacing: Theme.space2

        Loader {
            id: selectSlot
            objectName: "selectBoxSlot"
            active: row.batch
            visible: active
            Layout.preferredHeight: item ? Math.max(18, Math.min(48, item.implicitHeight)) : 0
            Layout.alignment: Qt.AlignVCenter
            sourceComponent: CheckBox {
                objectName: "manager.row." + row.index
                text: ""
                enabled: !row.busy
                checked: row.selected
                Accessible.name: row.titleOrAlias
                // The box shows the controller's view: after a toggle it goes back to the record,
                // which the controller replaces when it takes the change.
                onToggled: {
                    const wanted = checked
                    checked = Qt.binding(() => row.selected)
                    row.window.rowChecked(row.index, wanted)
                }
            }
        }

        Item {
            objectName: "iconBox"
            Layout.preferredWidth: 32
            Layout.minimumWidth: 32
            Layout.maximumWidth: 32
            Layout.fillHeight: true
            Rectangle {
                objectName: "iconTile"
                x: 0; y: 8; width: 32; height: 32
                radius: 8
                color: row.commandEnabled ? Theme.accentSoft : Theme.surfaceStrong
                Loader {
                    active: row.record.hasIcon === true
                    x: 4; y: 4; width: 24; height: 24
                    sourceComponent: AppIconImage {
                        objectName: "appIcon"
                        image: row.record.icon
                        Accessible.role: Accessible.Graphic
                    }
                }
                Loader {
                    active: row.record.hasIcon !== true
                    x: 7; y: 7; width: 18; height: 18
                    sourceComponent: LineIcon {
                        objectName: "kindIcon"
                        source: row.kindIcon
                        color: row.commandEnabled ? Theme.accent : Theme.textMuted
                        Accessible.role: Accessible.Graphic
                    }
                }
            }
        }

        ColumnLayout {
            objectName: "textColumn"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumWidth: 0
            spacing: Theme.space1
            Item { Layout.fillHeight: true }
            RowLayout {
                objectName: "titleLine"
                Layout.fillWidth: true
                spacing: Theme.space1
                Text {
                    objectName: "titleText"
                    Layout.fillWidth: true
                    Layout.minimumWidth: 0
                    text: row.titleOrAlias
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.family: Theme.fontFamily
                    font.pixelSize: 13
                    font.weight: Theme.fontWeightSemibold
                    color: row.commandEnabled ? Theme.text : Theme.textMuted
                    verticalAlignment: Text.AlignVCenter
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Loader {
                    objectName: "disabledBadgeSlot"
                    active: !row.commandEnabled
                    visible: active
                    Layout.preferredWidth: item ? item.implicitWidth : 0
                    Layout.preferredHeight: 22
                    sourceComponent: RowBadge { objectName: "disabledBadge"; text: "已停用"; tone: ToneKind.Neutral }
                }
                Loader {
                    objectName: "unsavedBadgeSlot"
                    active: row.current && row.window.dirty
                    visible: active
                    Layout.preferredWidth: item ? item.implicitWidth : 0
                    Layout.preferredHeight: 22
                    sourceComponent: RowBadge { objectName: "unsavedBadge"; text: "未保存"; tone: ToneKind.Warning }
                }
            }
            Text {
                objectName: "detailText"
                Layout.fillWidth: true
                Layout.minimumWidth: 0
                text: (row.record.alias || "") + " · " + (row.record.target || "")
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.family: Theme.fontFamily
                font.pixelSize: 12
                color: Theme.textMuted
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Item { Layout.fillHeight: true }
        }
    }

    MouseArea {
        id: touch
        objectName: "rowTouch"
        anchors.fill: parent
        hoverEnabled: true
        enabled: !row.busy
        onClicked: row.window.rowActivated(row.index, row.selected)
    }
}
