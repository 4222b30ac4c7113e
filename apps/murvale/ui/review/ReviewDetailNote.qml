import QtQuick
import Murvale

// The note under the detail message (for example that an edited row leaves the current filter).
Item {
    id: note

    property var view

    implicitHeight: Math.max(14, noteText.implicitHeight)

    LineIcon {
        objectName: "noteIcon"
        x: 0
        y: 1
        width: 14
        height: 14
        source: Icons.info
        color: Theme.textMuted
        Accessible.role: Accessible.Graphic
    }

    Text {
        id: noteText
        objectName: "review.detail.note"
        x: 18
        width: Math.max(0, note.width - 18)
        text: note.view ? Shown.block(note.view.detailNote) : ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSizeSmall
        color: Theme.textMuted
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
