import QtQuick
import QtQuick.Layouts
import Murvale

// The frame of every card of the security page: a 12 px rounded surface with a 1 px border and a
// column of parts with 16 px padding and 12 px between them, each as wide as the inside.
Rectangle {
    id: card

    default property alias content: column.data

    implicitWidth: column.implicitWidth + 32
    implicitHeight: column.implicitHeight + 32
    radius: Theme.radiusLarge
    color: Theme.surface
    border.width: 1
    border.color: Theme.border

    ColumnLayout {
        id: column
        x: 16
        y: 16
        width: card.width - 32
        spacing: Theme.space3
    }
}
