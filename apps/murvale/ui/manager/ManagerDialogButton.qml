import QtQuick
import Murvale

// One button of the confirm dialog, chosen by its model number: 0 cancel (plain), 1 the secondary
// choice, 2 the confirming button (red in the danger tone 4, else blue). The dialog moves the key
// focus with Tab; the button that Tab reached takes it, and Enter or Space then choose it.
Item {
    id: button

    property var dialog
    property real kind: 0
    readonly property int kindCode: Math.abs(kind) < 0.000001 ? 0 : Math.abs(kind - 1) < 0.000001 ? 1 : 2
    readonly property bool hasSecondary: dialog.window.confirmDiscardText !== ""
    readonly property int position: kindCode === 0 ? 0 : kindCode === 1 ? 1 : (hasSecondary ? 2 : 1)
    readonly property string caption: kindCode === 0 ? dialog.window.confirmCancelText
                                    : kindCode === 1 ? dialog.window.confirmDiscardText
                                    : dialog.window.confirmAcceptText
    readonly property string variant: kindCode === 0 ? "plain" : kindCode === 1 ? "secondary"
                                    : dialog.tone === 4 ? "danger" : "primary"
    readonly property bool focusTarget: dialog.focusIndex === position
    readonly property bool hovered: area.pointerInside || area.pressed
    signal clicked()

    objectName: "manager.confirm" + (kindCode === 0 ? ".cancel" : kindCode === 1 ? ".secondary" : ".ok")
    width: implicitWidth
    height: 34
    implicitWidth: Math.max(64, label.implicitWidth + 28)
    implicitHeight: 34
    // The dialog moves the focus with Tab itself (the window's own Tab navigation would take the
    // key first from a button open to it), so the buttons are focused only through focusTarget.
    activeFocusOnTab: false

    onClicked: dialog.choose(kindCode)
    onFocusTargetChanged: if (focusTarget && dialog.shown) button.forceActiveFocus(Qt.TabFocusReason)

    Accessible.role: Accessible.Button
    Accessible.name: caption
    Accessible.onPressAction: button.clicked()

    Keys.onPressed: (event) => {
        if (KeyShim.isSpace(event.key) || KeyShim.isReturn(event.key)) {
            event.accepted = true
            if (!event.isAutoRepeat) button.clicked()
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: 8
        border.width: button.variant === "secondary" ? 1 : 0
        border.color: button.activeFocus ? (Theme.dark ? "#7aa7ff" : "#2f6bff") : (Theme.dark ? "#4a5262" : "#c3c9d2")
        color: {
            const d = Theme.dark
            switch (button.variant) {
            case "primary": return button.hovered ? (d ? "#5a8bff" : "#1f56e0") : (d ? "#3d74ff" : "#2f6bff")
            case "danger": return button.hovered ? (d ? "#f2604f" : "#b92e1e") : (d ? "#e5483a" : "#d93a28")
            case "secondary": return button.hovered ? (d ? "#262a33" : "#f0f2f5") : (d ? "#1e2128" : "#ffffff")
            default: return button.hovered ? (d ? "#262a33" : "#f0f2f5") : "transparent"
            }
        }
        Behavior on color { ColorAnimation { duration: Theme.durationFast } }
    }

    Text {
        id: label
        anchors.centerIn: parent
        height: 34
        visible: button.caption !== ""
        text: button.caption
        textFormat: Text.PlainText
        font.pixelSize: 13
        font.weight: button.variant === "primary" || button.variant === "danger" ? Theme.fontWeightSemibold : Theme.fontWeightMedium
        color: button.variant === "primary" || button.variant === "danger" ? "#ffffff"
             : button.variant === "secondary" ? (Theme.dark ? "#eef1f6" : "#151a22")
             : (Theme.dark ? "#b4bcc9" : "#4a5463")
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
        height: 40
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
        pointerCursor: Qt.PointingHandCursor
        onClicked: button.clicked()
    }
}
