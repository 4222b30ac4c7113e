import QtQuick
import QtQuick.Layouts
import Murvale

// One card of the edit form: a bordered surface, a bold caption over a wrapping hint, then the
// card's own column, 16 px in from every edge.
Rectangle {
    id: card

    property string caption
    property string hint
    default property alias content: column.data

    implicitHeight: inner.implicitHeight + 32
    // Lays the card out now (its height is otherwise updated when the frame polishes it).
    function settle() { inner.ensurePolished() }
    color: Theme.dark ? "#1e2128" : "#ffffff"
    border.width: 1
    border.color: Theme.dark ? "#343a46" : "#dde1e7"
    radius: 12

    ColumnLayout {
        id: inner
        x: 16
        y: 16
        width: card.width - 32
        spacing: 12

        ColumnLayout {
            objectName: "captionPart"
            Layout.fillWidth: true
            spacing: 2
            Text {
                Layout.fillWidth: true
                text: card.caption
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: 15
                font.weight: Theme.fontWeightSemibold
                color: Theme.dark ? "#eef1f6" : "#151a22"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Text {
                Layout.fillWidth: true
                text: card.hint
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: 12
                color: Theme.dark ? "#8a93a3" : "#6f7887"
                wrapMode: Text.Wrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        ColumnLayout {
            id: column
            Layout.fillWidth: true
            spacing: 8
        }
    }
}
