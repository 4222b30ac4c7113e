import QtQuick
import QtQuick.Layouts
import Murvale

// The account entry at the foot of the left pane, 156 x 40: a person icon and "未登录 · 仅本机",
// or the avatar, the address and a status dot while signed in. Activation opens the account
// window; 400 ms of rest opens the account card, leaving closes it.
Rectangle {
    id: chip

    property var window
    readonly property bool signedIn: window.signedIn
    readonly property bool hovered: touch.pointerInside
    readonly property string label: signedIn ? Shown.line(window.accountEmail) + " · " + Shown.line(window.syncStatusText)
                                           : "未登录 · 仅本机"
    property alias hoverTimer: delay

    function activate() { window.openAccount() }

    objectName: "manager.account"
    width: 156
    height: 40
    implicitWidth: 156
    implicitHeight: 40
    radius: 6
    border.width: 0
    color: hovered ? Theme.surfaceStrong : "transparent"
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.onPressAction: activate()

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: Theme.space1
        anchors.rightMargin: Theme.space1
        spacing: Theme.space2
        Item {
            Layout.preferredWidth: 24
            Layout.minimumWidth: 24
            Layout.maximumWidth: 24
            Layout.fillHeight: true
            Loader {
                active: !chip.signedIn
                y: 8; width: 24; height: 24
                sourceComponent: LineIcon {
                    objectName: "accountIcon"
                    source: Icons.circleUser
                    color: Theme.textSecondary
                    Accessible.role: Accessible.Graphic
                }
            }
            Loader {
                active: chip.signedIn
                y: 8; width: 24; height: 24
                sourceComponent: Rectangle {
                    objectName: "accountAvatar"
                    radius: 12
                    color: Theme.accentSolid
                    Text {
                        x: (24 - width) / 2; y: (24 - height) / 2
                        text: Shown.line(chip.window.accountInitial)
                        textFormat: Text.PlainText
                        color: "#ffffff"
                        font.family: Theme.fontFamily
                        font.pixelSize: 12
                        font.weight: Theme.fontWeightBold
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
            }
        }
        Text {
            objectName: "accountLabel"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumWidth: 0
            text: chip.signedIn ? Shown.line(chip.window.accountEmail) : "未登录 · 仅本机"
            textFormat: Text.PlainText
            elide: Text.ElideRight
            wrapMode: Text.NoWrap
            font.family: Theme.fontFamily
            font.pixelSize: 12
            color: chip.signedIn ? Theme.text : Theme.textSecondary
            verticalAlignment: Text.AlignVCenter
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Loader {
            active: chip.signedIn
            visible: active
            Layout.preferredWidth: 8
            Layout.minimumWidth: 8
            Layout.maximumWidth: 8
            Layout.fillHeight: true
            sourceComponent: Item {
                Rectangle {
                    objectName: "accountStatusDot"
                    y: 16; width: 8; height: 8; radius: 4
                    color: Theme.toneForegroundColor(chip.window.syncState)
                }
            }
        }
    }

    HoverDelayTimer {
        id: delay
        hovered: chip.hovered
        requested: chip.window.accountCardOpen
        onTick: chip.window.accountCardOpen = true
        onHoverEnded: chip.window.accountCardOpen = false
    }
    PointerArea {
        id: touch
        anchors.fill: parent
        pointerCursor: Qt.PointingHandCursor
        onClicked: chip.activate()
    }
    FocusScope {
        anchors.fill: parent
        activeFocusOnTab: true
        Keys.onPressed: (event) => {
            if (event.text === " " || event.text === "\n" || event.text === "\r") {
                event.accepted = true
                chip.activate()
            }
        }
    }
}
