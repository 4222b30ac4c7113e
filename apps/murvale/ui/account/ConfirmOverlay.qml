import QtQuick
import Murvale

// The account window's confirmation: a scrim over the whole window that swallows every click, and
// a centred card (at most 440 px wide, 20 px above the middle) with the tone badge, the title, the
// body and two buttons, "取消" and the confirming one (red for tone 4, else blue).
//
// Opening it (`confirmShown` true) clears the highlight (`confirmFocus` -1) and takes the keyboard
// focus, so no key reaches the page beneath. Its keys, matched by key code through KeyShim:
//   Escape               hide, then cancel (once)
//   Tab                  highlight -1 -> 0 -> 1 -> 0
//   Shift+Tab, Backtab   highlight -1 -> 1, 0 -> 1, 1 -> 0
// Other keys go to the highlighted button (Space and Return activate it) and are not consumed.
// Both buttons exist with the window and stay enabled while the window is busy: confirming must
// work then too.
FocusScope {
    id: overlay

    property Item account: null

    readonly property bool shown: account !== null && account.confirmShown
    readonly property int tone: account ? account.confirmTone : 3
    readonly property real cardWidth: Math.min(width - 48, 440)
    readonly property alias card: card

    function open() {
        account.confirmFocus = -1
        dialogFocus.takeEmpty(overlay)
    }

    DialogFocus { id: dialogFocus }

    function handleKey(event) {
        if (!shown) {
            event.accepted = false
        } else if (KeyShim.isEscape(event.key)) {
            event.accepted = true
            account.confirmCancelled()
        } else if (KeyShim.isBacktab(event.key, event.modifiers)) {
            event.accepted = true
            account.confirmFocus = account.confirmFocus <= 0 ? 1 : account.confirmFocus - 1
        } else if (KeyShim.isTab(event.key)) {
            event.accepted = true
            account.confirmFocus = account.confirmFocus > 0 ? 0 : account.confirmFocus + 1
        } else {
            event.accepted = false
        }
    }

    objectName: "account.confirm"
    visible: shown
    activeFocusOnTab: false
    Accessible.role: Accessible.Grouping
    Accessible.name: account ? Shown.line(account.confirmTitle) : ""
    onShownChanged: {
        if (shown) open()
        // Hidden items keep the focus they had: hand it back, or a key would still reach a button.
        else if (overlay.activeFocus) account.forceActiveFocus(Qt.OtherFocusReason)
    }
    Component.onCompleted: if (shown) open()
    Keys.onPressed: (event) => overlay.handleKey(event)

    Rectangle {
        objectName: "backdrop"
        anchors.fill: parent
        color: Theme.overlay
    }

    // Pointer input beside the card reaches nothing beneath and never closes the overlay; a click
    // gives the overlay the keyboard focus.
    MouseArea {
        objectName: "scrim"
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        onPressed: overlay.forceActiveFocus(Qt.MouseFocusReason)
        onWheel: (wheel) => { wheel.accepted = true }
    }

    SoftShadow {
        x: card.x
        y: card.y
        width: card.width
        height: card.height
        radius: Theme.radiusXlarge
        blur: 32
        offsetY: 12
        shadowColor: "#55000000"
    }

    Rectangle {
        id: card
        objectName: "account.confirm.card"
        width: overlay.cardWidth
        height: content.height + 44
        x: (overlay.width - width) / 2
        y: (overlay.height - height) / 2 - 20
        radius: Theme.radiusXlarge
        color: Theme.surface

        Column {
            id: content
            x: 22
            y: 22
            width: card.width - 44
            spacing: 14

            Item {
                width: content.width
                height: Math.max(32, title.implicitHeight)

                Rectangle {
                    objectName: "badge"
                    width: 32
                    height: 32
                    radius: 16
                    color: Theme.toneBackgroundColors(overlay.tone)

                    LineIcon {
                        objectName: "badgeIcon"
                        x: 7
                        width: 18
                        height: 18
                        anchors.verticalCenter: parent.verticalCenter
                        source: overlay.tone === 2 ? Icons.circleCheck
                              : overlay.tone === 3 ? Icons.triangleAlert
                              : overlay.tone === 4 ? Icons.circleAlert : Icons.info
                        color: Theme.toneForegroundColor(overlay.tone)
                        Accessible.role: Accessible.Graphic
                    }
                }

                Text {
                    id: title
                    objectName: "title"
                    x: 42
                    width: parent.width - 42
                    anchors.verticalCenter: parent.verticalCenter
                    text: overlay.account ? Shown.line(overlay.account.confirmTitle) : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font.family: Theme.fontFamily
                    font.pixelSize: 17
                    font.weight: Theme.fontWeightSemibold
                    color: Theme.text
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }

            Text {
                objectName: "body"
                width: content.width
                text: overlay.account ? Shown.block(overlay.account.confirmBody) : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 12
                elide: Text.ElideRight
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSizeBody
                color: Theme.textSecondary
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            Item {
                width: content.width
                height: Theme.controlHeight

                Row {
                    id: buttons
                    anchors.right: parent.right
                    height: Theme.controlHeight
                    spacing: 8

                    Repeater {
                        model: [0, 2]
                        delegate: ConfirmDialogButton {
                            required property var modelData
                            required property int index
                            dialog: overlay
                            kind: modelData
                            number: index
                            // A row too narrow for both shrinks them, never below 64 px each.
                            width: Math.max(64, Math.min(implicitWidth, (content.width - 8) / 2))
                        }
                    }
                }
            }
        }
    }
}
