import QtQuick
import Murvale

// One row of the More menu.
Item {
    id: item

    property string text
    readonly property real labelWidth: label.implicitWidth
    signal activated()

    width: parent ? parent.width : 214
    height: Theme.controlHeight
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: activated()
    Keys.onPressed: (event) => {
        if (KeyShim.isSpace(event.key) || KeyShim.isReturn(event.key)) { event.accepted = true; item.activated() }
    }

    Rectangle {
        anchors.fill: parent
        radius: 6
        color: area.pointerInside ? (Theme.dark ? "#262a33" : "#f0f2f5") : "transparent"
        Behavior on color { ColorAnimation { duration: Theme.durationFast } }
    }
    Text {
        id: label
        anchors.centerIn: parent
        height: parent.height
        verticalAlignment: Text.AlignVCenter
        text: item.text
        textFormat: Text.PlainText
        font.pixelSize: 13
        color: Theme.text
    }
    Loader {
        active: item.activeFocus
        x: -3; y: -3
        width: 220; height: 40
        sourceComponent: Rectangle { color: "transparent"; radius: 9; border.width: 2; border.color: Theme.accent }
    }
    PointerArea {
        id: area
        pointerCursor: Qt.ArrowCursor
        anchors.fill: parent
        onClicked: item.activated()
    }
}
