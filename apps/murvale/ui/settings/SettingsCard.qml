import QtQuick
import Murvale

// One section card of the settings page: surface, 1 px border, radius 12, padding 16, its items
// stacked 12 apart, the heading first. Items are as wide as the card less 32.
Rectangle {
    id: card

    property string title
    property string hint
    default property alias items: column.data
    readonly property real innerWidth: width - 32

    implicitHeight: column.implicitHeight + 32
    radius: Theme.radiusLarge
    color: Theme.surface
    border.width: 1
    border.color: Theme.border

    Column {
        id: column
        x: 16
        y: 16
        width: card.innerWidth
        spacing: 12

        SettingsSectionTitle {
            width: card.innerWidth
            title: card.title
            hint: card.hint
        }
    }
}
