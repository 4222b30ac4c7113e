import QtQuick
import QtQuick.Layouts
import Murvale

// A card of the integration window: rounded frame (radius 12, 1 px border), 16 px padding, its
// header (title over description) and then the card's own rows, 12 px apart. As wide as the
// content column; as high as its content needs.
Rectangle {
    id: card

    property string title
    property string description
    default property alias rows: body.data

    implicitHeight: body.implicitHeight + 32
    radius: Theme.radiusLarge
    color: Theme.surface
    border.width: 1
    border.color: Theme.border

    ColumnLayout {
        id: body
        objectName: "cardBody"
        x: Theme.space4
        y: Theme.space4
        width: card.width - 32
        spacing: Theme.space3

        IntegrationCardHeader {
            Layout.fillWidth: true
            title: card.title
            description: card.description
        }
    }
}
