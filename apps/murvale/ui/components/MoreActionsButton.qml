import QtQuick
import Murvale
import QtQuick.Templates as T

// The three-dot button of a list row that opens the row's action menu. It only shows its hover
// state and reports activation; the row opens the menu beside it. Takes no keyboard focus: Ctrl+K
// and the menu key reach the same menu through the window.
T.AbstractButton {
    id: button

    property string accessibleId

    objectName: accessibleId
    width: 24
    height: 22
    implicitWidth: 24
    implicitHeight: 22
    hoverEnabled: true
    focusPolicy: Qt.NoFocus

    Accessible.role: Accessible.Button
    Accessible.name: "更多操作"
    Accessible.description: "Ctrl+K、右键或菜单键也可以打开"
    Accessible.onPressAction: clicked()

    HoverHandler { cursorShape: Qt.PointingHandCursor }

    background: Rectangle {
        objectName: "surface"
        radius: Theme.radiusSmall
        color: button.hovered ? Theme.surfaceStrong : "transparent"
    }

    contentItem: Item {
        LineIcon {
            objectName: "icon"
            x: 4
            y: 3
            width: 16
            height: 16
            source: Icons.moreHorizontal
            color: button.hovered ? Theme.text : Theme.textSecondary
            Accessible.role: Accessible.Graphic
        }
    }
}
