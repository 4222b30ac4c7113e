import QtQuick
import QtQuick.Controls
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
    readonly property string titleOrAlias: Shown.line(record.title ? record.title : (record.alias || ""))
    readonly property url kindIcon: {
        switch (record.targetKind) {
        case 0: return Icons.appWindow
        case 1: return Icons.folder
        case 2: return Icons.globe
        case 3: return Icons.link
        default: return Icons.command
        }
    }
    // Set while the row waits in the list's pool for the next row to show. The list only stops
    // painting a pooled row: hidden, it leaves the accessibility tree and the focus chain too.
    property bool pooled: false
    visible: !pooled
    readonly property bool tabStop: ListView.view ? ListView.view.isTabStop(index, pooled) : false
    readonly property real cellsX: Theme.space2 + (selectSlot.item ? selectSlot.item.width + Theme.space2 : 0)
    // Selects the row as a click outside batch mode does, without moving the focus.
    function select() {
        if (!busy && !batch && !pooled && index >= 0) window.rowClicked(index)
    }

    height: 48
    radius: 8
    color: (batch && selected) || (!batch && current) ? Theme.accentSoft
         : touch.pointerInside ? Theme.surfaceStrong : "transparent"
    objectName: batch ? "" : "manager.row." + index
    Accessible.role: Accessible.Button
    Accessible.name: titleOrAlias
    Accessible.onPressAction: row.select()
    // The list gives its current item the focus (a new model makes row 0 current for a moment);
    // the row frame itself is no focus element, only its focus scope is.
    onFocusChanged: if (focus) focus = false
    ListView.onPooled: {
        pooled = true
        // The list remembers which of its items had the focus and hands it back when it gets the
        // focus again: a pooled row must not be that item.
        rowFocus.focus = false
        ListView.view.releaseFocus(row)
    }
    ListView.onReused: pooled = false

    FocusScope {
        id: rowFocus
        objectName: "rowFocus"
        anchors.fill: parent
        enabled: !row.busy && !row.batch
        // A focused row scrolled out of view keeps the focus until it moves on.
        activeFocusOnTab: row.tabStop || rowFocus.activeFocus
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

    // The cells are placed by hand rather than by layouts: rows are built for every page scrolled,
    // and layouts with their attached properties and polishing cost a row more than its parts.
    // Left margin 8, 8 between cells, right margin 8; the check box first in batch mode, then the
    // 32 px icon box and the text column taking the rest.

    Loader {
        id: selectSlot
        objectName: "selectBoxSlot"
        active: row.batch
        visible: active
        x: Theme.space2
        y: Math.max(0, Math.round((48 - height) / 2))
        height: item ? Math.max(18, Math.min(48, item.implicitHeight)) : 0
        width: item ? item.implicitWidth : 0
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
        x: row.cellsX
        width: 32
        height: 48
        Rectangle {
            objectName: "iconTile"
            x: 0; y: 8; width: 32; height: 32
            radius: 8
            color: row.commandEnabled ? Theme.accentSoft : Theme.surfaceStrong
            // Exactly one of the two icons exists; both are centred in the tile.
            Loader {
                readonly property bool app: row.record.hasIcon === true
                x: app ? 4 : 7
                y: x
                width: app ? 24 : 18
                height: width
                sourceComponent: app ? appIconPart : kindIconPart
            }
        }
    }
    Component {
        id: appIconPart
        AppIconImage {
            objectName: "appIcon"
            image: row.record.icon
            Accessible.role: Accessible.Graphic
        }
    }
    Component {
        id: kindIconPart
        LineIcon {
            objectName: "kindIcon"
            source: row.kindIcon
            color: row.commandEnabled ? Theme.accent : Theme.textMuted
            Accessible.role: Accessible.Graphic
        }
    }

    Item {
        id: textColumn
        objectName: "textColumn"
        x: row.cellsX + 32 + Theme.space2
        width: Math.max(0, row.width - x - Theme.space2)
        height: 48

        // The title line over the detail line, 4 px apart, the pair centred in the row.
        Item {
            id: titleLine
            objectName: "titleLine"
            width: textColumn.width
            height: Math.max(titleText.implicitHeight, disabledSlot.active || unsavedSlot.active ? 22 : 0)
            y: Math.max(0, Math.round((48 - height - Theme.space1 - detailText.implicitHeight) / 2))

            Text {
                id: titleText
                objectName: "titleText"
                // The title takes what the badges leave, each badge 4 px after the one before.
                width: Math.max(0, titleLine.width - (disabledSlot.active ? disabledSlot.width + Theme.space1 : 0)
                                                  - (unsavedSlot.active ? unsavedSlot.width + Theme.space1 : 0))
                height: titleLine.height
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
                id: disabledSlot
                objectName: "disabledBadgeSlot"
                active: !row.commandEnabled
                visible: active
                x: Math.round(titleText.width + Theme.space1)  // on the pixel grid, as a layout places it
                y: Math.max(0, Math.round((titleLine.height - 22) / 2))
                width: item ? item.implicitWidth : 0
                height: 22
                sourceComponent: RowBadge { objectName: "disabledBadge"; text: "已停用"; tone: ToneKind.Neutral }
            }
            Loader {
                id: unsavedSlot
                objectName: "unsavedBadgeSlot"
                active: row.current && row.window.dirty
                visible: active
                x: Math.round(titleText.width + Theme.space1 + (disabledSlot.active ? disabledSlot.width + Theme.space1 : 0))
                y: Math.max(0, Math.round((titleLine.height - 22) / 2))
                width: item ? item.implicitWidth : 0
                height: 22
                sourceComponent: RowBadge { objectName: "unsavedBadge"; text: "未保存"; tone: ToneKind.Warning }
            }
        }
        Text {
            id: detailText
            objectName: "detailText"
            y: titleLine.y + titleLine.height + Theme.space1
            width: textColumn.width
            text: Shown.line(row.record.alias || "") + " · " + Shown.line(row.record.target || "")
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font.family: Theme.fontFamily
            font.pixelSize: 12
            color: Theme.textMuted
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    PointerArea {
        id: touch
        pointerCursor: Qt.ArrowCursor
        objectName: "rowTouch"
        anchors.fill: parent
        enabled: !row.busy
        onClicked: row.window.rowActivated(row.index, row.selected)
    }
}
