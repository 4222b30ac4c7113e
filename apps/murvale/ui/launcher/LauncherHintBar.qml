import QtQuick
import Murvale

// The footer's key hints while there is no status text: each key in a key cap, then its caption,
// all cells 6 px apart and packed at the left edge. The launcher gives the four hints when it
// creates the bar.
Item {
    id: bar

    property QtObject launcher
    // [{ key, label, accessibleId }]; accessibleId only where the caption has one.
    property var hints: []

    implicitWidth: hintRow.implicitWidth
    implicitHeight: 22
    clip: true

    // Key cap and caption of one hint; the captions with an id carry it as their objectName.
    component HintCells: Row {
        id: cells
        property var hint
        visible: hint !== undefined
        height: 22
        spacing: 6

        KeyCap {
            objectName: "keyCap"
            y: 1
            height: 20
            text: cells.hint ? cells.hint.key : ""
        }
        Text {
            objectName: cells.hint && cells.hint.accessibleId ? cells.hint.accessibleId : "caption"
            height: 22
            text: cells.hint ? cells.hint.label : ""
            textFormat: Text.PlainText
            verticalAlignment: Text.AlignVCenter
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSizeCaption
            color: Theme.textMuted
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    Row {
        id: hintRow
        height: 22
        spacing: 6

        HintCells { hint: bar.hints[0] }
        HintCells { hint: bar.hints[1] }
        HintCells { hint: bar.hints[2] }
        HintCells { hint: bar.hints[3] }
    }
}
