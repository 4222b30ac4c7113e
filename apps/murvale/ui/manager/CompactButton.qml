import QtQuick
import Murvale

// The small text button of the edit sections: 28 px high, transparent until hovered, an optional
// leading icon. A click, Space, Enter and the accessibility press all go through activate(), which
// does nothing while the button is disabled: Qt Quick may leave the key focus on a button that was
// just disabled, so the rule is checked on every path, not only on clicks.
Item {
    id: button

    property string text
    property url icon
    readonly property bool hasIcon: icon.toString() !== ""
    readonly property bool hovered: area.pointerInside && enabled
    signal activated()

    function activate() {
        if (button.enabled) button.activated()
    }

    implicitWidth: Math.max(28, iconSpace + label.implicitWidth + 16)
    implicitHeight: 28
    opacity: enabled ? 1 : 0.42
    activeFocusOnTab: enabled

    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: button.activate()

    Keys.onPressed: (event) => {
        if (KeyShim.isSpace(event.key) || KeyShim.isReturn(event.key)) {
            event.accepted = true
            if (!event.isAutoRepeat) button.activate()
        }
    }

    Rectangle {
        objectName: "body"
        anchors.fill: parent
        radius: 8
        border.width: 0
        color: button.hovered ? (Theme.dark ? "#262a33" : "#f0f2f5") : "transparent"
        Behavior on color { ColorAnimation { duration: Theme.durationFast } }
    }

    // Icon and label centred as a group, placed by hand: the button sits on every list row, where
    // a positioner per row costs more than these bindings.
    readonly property real iconSpace: hasIcon ? 16 + 6 : 0
    readonly property real contentX: Math.round((width - iconSpace - label.implicitWidth) / 2)
    readonly property real contentY: Math.round((height - 28) / 2)

    // Most instances ("移除" on every row) have no icon: nothing is made for it then.
    Loader {
        active: button.hasIcon
        visible: active
        x: button.contentX
        y: button.contentY
        width: 16
        height: 28
        sourceComponent: LineIcon {
            source: button.icon
            color: label.color
            Accessible.role: Accessible.Graphic
        }
    }
    Text {
        id: label
        x: button.contentX + button.iconSpace
        y: button.contentY
        height: 28
        text: button.text
        textFormat: Text.PlainText
        color: Theme.dark ? "#b4bcc9" : "#4a5463"
        font.pixelSize: 13
        font.weight: Theme.fontWeightMedium
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.NoWrap
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    Loader {
        objectName: "focusRing"
        active: button.activeFocus
        x: -3
        y: -3
        width: button.width + 6
        height: 34
        sourceComponent: Rectangle {
            color: "transparent"
            radius: 11
            border.width: 2
            border.color: Theme.dark ? "#7aa7ff" : "#2f6bff"
        }
    }

    PointerArea {
        id: area
        anchors.fill: parent
        pointerCursor: button.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: button.activate()
    }
}
