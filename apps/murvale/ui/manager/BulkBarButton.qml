import QtQuick
import QtQuick.Layouts
import Murvale

// One button of the bulk action bar: an optional icon and a label centred in a 34 px face. It
// wants its content width and shrinks toward 64 px when the row is short, its padding first and
// only then its label.
// A disabled button ignores the click, Space/Enter and the accessible action, also while it still
// holds the focus; keyboard focus comes from Tab only.
Rectangle {
    id: button

    property string label
    property url icon: ""
    property string look: "plain"  // plain, enable, delete
    property bool allowed: true
    readonly property bool hasIcon: icon.toString() !== ""
    readonly property bool hovered: touch.pointerInside && allowed
    readonly property color ink: look === "enable" ? "#ffffff"
                                 : look === "delete" ? Theme.danger
                                 : Theme.text
    property color labelColor: ink
    readonly property real contentWidth: (hasIcon ? 16 + 6 : 0) + labelText.implicitWidth
    signal clicked()

    function activate() { if (allowed && enabled) clicked() }

    Layout.fillWidth: true
    Layout.minimumWidth: 64
    Layout.preferredWidth: Math.max(64, contentWidth + 28)
    Layout.maximumWidth: Math.max(64, contentWidth + 28)
    Layout.preferredHeight: Theme.controlHeight
    implicitHeight: Theme.controlHeight
    enabled: allowed
    opacity: allowed ? 1 : 0.42
    radius: 8
    border.width: 0
    color: look === "enable" ? Theme.successSolid
         : look === "delete" ? (hovered ? (Theme.dark ? "#401e1c" : "#f1e1df") : Theme.dangerSoft)
         : hovered ? Theme.surfaceMuted : "transparent"
    Behavior on color { ColorAnimation { duration: Theme.durationFast; easing.type: Easing.Linear } }

    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.onPressAction: activate()

    Row {
        id: content
        // A squeezed button gives up its side padding (down to 6 px) before its label elides.
        readonly property real labelRoom: Math.max(0, button.width - 2 * 6 - (button.hasIcon ? 22 : 0))
        x: Math.max(6, (button.width - width) / 2)
        spacing: 6
        Loader {
            objectName: "iconPart"
            active: button.hasIcon
            visible: active
            width: 16
            height: Theme.controlHeight
            sourceComponent: LineIcon {
                source: button.icon
                color: button.ink
                Accessible.role: Accessible.Graphic
            }
        }
        Text {
            id: labelText
            objectName: "labelPart"
            width: Math.min(implicitWidth, content.labelRoom)
            height: Theme.controlHeight
            text: button.label
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.family: Theme.fontFamily
            font.pixelSize: 13
            font.weight: Theme.fontWeightMedium
            color: button.labelColor
            verticalAlignment: Text.AlignVCenter
            horizontalAlignment: Text.AlignLeft
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    Loader {
        objectName: "focusRing"
        active: focusScope.activeFocus
        x: -3; y: -3
        width: button.width + 6
        height: 40
        sourceComponent: Rectangle {
            color: "transparent"
            radius: 11
            border.width: 2
            border.color: Theme.accent
        }
    }

    PointerArea {
        id: touch
        anchors.fill: parent
        pointerCursor: button.allowed ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: button.activate()
    }
    FocusScope {
        id: focusScope
        objectName: "focusScope"
        anchors.fill: parent
        activeFocusOnTab: true  // a disabled button takes no focus anyway
        Keys.onPressed: (event) => {
            if (event.text === " " || event.text === "\n" || event.text === "\r") {
                event.accepted = true
                button.activate()
            }
        }
    }
}
