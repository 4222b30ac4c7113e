import QtQuick
import Murvale
import QtQuick.Templates as T

// The "编辑" button of an import review row: pencil and caption on a 28 px surface centred in the
// row's 56 px cell. Reached with Tab (then a 2 px ring shows 3 px outside the surface); a click
// activates it without taking focus. `accessibleId` is the button's full id (row id + ".edit").
Item {
    id: cell

    property string accessibleId
    // False while the row is out of view or pooled: then the button is no Tab stop.
    property bool tabStop: true
    // False while the row is out of view or pooled: the button is no part of the accessibility tree.
    property bool inAccessibleTree: true

    signal clicked()

    implicitWidth: 8 + 16 + 6 + caption.implicitWidth + 8
    implicitHeight: 56

    T.AbstractButton {
        id: button

        objectName: cell.accessibleId
        y: 14
        width: Math.max(cell.width, 28)
        height: 28
        hoverEnabled: true
        focusPolicy: cell.tabStop || activeFocus ? Qt.TabFocus : Qt.NoFocus

        Accessible.role: Accessible.Button
        Accessible.name: "编辑"
        Accessible.ignored: !cell.inAccessibleTree
        Accessible.onPressAction: cell.clicked()

        onClicked: cell.clicked()
        Keys.onReturnPressed: cell.clicked()
        Keys.onEnterPressed: cell.clicked()

        HoverHandler { cursorShape: Qt.PointingHandCursor }

        background: Rectangle {
            objectName: "surface"
            radius: Theme.radiusMedium
            color: button.hovered ? Theme.surfaceMuted
                 : Qt.rgba(Theme.surfaceMuted.r, Theme.surfaceMuted.g, Theme.surfaceMuted.b, 0)
            Behavior on color { ColorAnimation { duration: Theme.durationFast } }
        }

        contentItem: Item {
            Row {
                x: Math.max(8, (parent.width - width) / 2)
                height: parent.height
                spacing: 6

                LineIcon {
                    objectName: "icon"
                    width: 16
                    height: 28
                    source: Icons.pencil
                    color: Theme.textSecondary
                }

                Text {
                    id: caption
                    objectName: "caption"
                    height: 28
                    text: "编辑"
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSizeBody
                    font.weight: Theme.fontWeightMedium
                    color: Theme.textSecondary
                    verticalAlignment: Text.AlignVCenter
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Accessible.ignored: !cell.inAccessibleTree
                }
            }
        }

        Loader {
            objectName: "focusRingSlot"
            active: button.activeFocus
            x: -3
            y: -3
            width: button.width + 6
            height: 34
            sourceComponent: Rectangle {
                objectName: "focusRing"
                radius: Theme.radiusMedium + 3
                color: "transparent"
                border.width: 2
                border.color: Theme.focusRing
            }
        }
    }
}
