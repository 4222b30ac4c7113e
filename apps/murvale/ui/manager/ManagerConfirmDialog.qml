import QtQuick
import Murvale

// The modal question of the manager: a dimmed backdrop and a centred card with a tone icon, the
// title, the message and two or three buttons (cancel, the optional secondary choice, the
// confirming one). It takes the key focus when it opens and keeps every key and click away from
// the window beneath; Escape cancels, Tab and Shift+Tab move between the buttons and wrap.
//
// A choice first clears `shown` (which removes this dialog) and then reports through the window's
// answerConfirm, which outlives the dialog.
FocusScope {
    id: confirmDialog

    property var window
    property bool shown: window.confirmVisible
    property int focusIndex: -1
    readonly property var buttonModel: window.confirmDiscardText === "" ? [0, 2] : [0, 1, 2]
    readonly property int lastIndex: buttonModel.length - 1
    readonly property int tone: window.confirmKind
    readonly property real cardWidth: Math.min(width - 48, 440)
    readonly property alias card: card

    function open() {
        focusIndex = -1
        dialogFocus.takeEmpty(confirmDialog)
    }

    DialogFocus { id: dialogFocus }

    // kind: 0 cancel, 1 secondary, 2 confirming.
    function choose(kind) {
        if (!shown) return
        const w = window
        shown = false
        w.answerConfirm(kind === 0 ? "cancel" : kind === 1 ? "discard" : "accept")
    }

    function handleKey(event) {
        if (KeyShim.isEscape(event.key)) {
            choose(0)
        } else if (KeyShim.isBacktab(event.key, event.modifiers)
                   || (KeyShim.isTab(event.key) && KeyShim.shift(event.modifiers))) {
            focusIndex = focusIndex < 1 ? lastIndex : focusIndex - 1
        } else if (KeyShim.isTab(event.key)) {
            focusIndex = focusIndex >= lastIndex ? 0 : focusIndex + 1
        }
        // Nothing goes on to the window beneath while the dialog is open.
        event.accepted = true
    }

    objectName: "manager.confirm"
    activeFocusOnTab: false
    Accessible.role: Accessible.Grouping
    Accessible.name: Shown.line(window.confirmTitle)

    onShownChanged: {
        if (window.confirmVisible !== shown) window.confirmVisible = shown
        if (shown) open()
    }
    Component.onCompleted: if (shown) open()
    Keys.onPressed: (event) => confirmDialog.handleKey(event)
    Keys.onReleased: (event) => { event.accepted = true }

    Rectangle {
        objectName: "backdrop"
        anchors.fill: parent
        color: Theme.dark ? "#a0000000" : "#660f172a"
    }

    // Clicks and wheel turns beside the card reach nothing beneath; a click gives the dialog the focus.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        onPressed: confirmDialog.forceActiveFocus(Qt.MouseFocusReason)
        onWheel: (wheel) => { wheel.accepted = true }
    }

    SoftShadow {
        x: card.x
        y: card.y
        width: card.width
        height: card.height
        radius: 16
        blur: 32
        offsetY: 12
        shadowColor: "#55000000"
    }

    Rectangle {
        id: card
        objectName: "card"
        width: confirmDialog.cardWidth
        height: content.height + 44
        x: (confirmDialog.width - width) / 2
        y: (confirmDialog.height - height) / 2 - 20
        radius: 16
        color: Theme.dark ? "#1e2128" : "#ffffff"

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
                    width: 32
                    height: 32
                    radius: 16
                    color: Theme.toneBackgroundColors(confirmDialog.tone)
                    Accessible.role: Accessible.Graphic
                    LineIcon {
                        x: 7
                        width: 18
                        height: 18
                        anchors.verticalCenter: parent.verticalCenter
                        source: confirmDialog.tone === 2 ? Icons.circleCheck
                              : confirmDialog.tone === 3 ? Icons.triangleAlert
                              : confirmDialog.tone === 4 ? Icons.circleAlert : Icons.info
                        color: Theme.toneForegroundColor(confirmDialog.tone)
                    }
                }
                Text {
                    id: title
                    x: 42
                    width: parent.width - 42
                    anchors.verticalCenter: parent.verticalCenter
                    text: Shown.line(confirmDialog.window.confirmTitle)
                    textFormat: Text.PlainText
                    font.pixelSize: 17
                    font.weight: Theme.fontWeightSemibold
                    color: Theme.dark ? "#eef1f6" : "#151a22"
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
            Text {
                width: content.width
                text: Shown.block(confirmDialog.window.confirmMessage)
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: Theme.dark ? "#b4bcc9" : "#4a5463"
                wrapMode: Text.Wrap
                maximumLineCount: 12
                elide: Text.ElideRight
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Item {
                width: content.width
                height: 34
                Row {
                    anchors.right: parent.right
                    height: 34
                    spacing: 8
                    Repeater {
                        model: confirmDialog.buttonModel
                        delegate: ManagerDialogButton {
                            required property var modelData
                            dialog: confirmDialog
                            kind: modelData
                        }
                    }
                }
            }
        }
    }
}
