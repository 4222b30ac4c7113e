import QtQuick
import QtQuick.Layouts
import Murvale

// One button of the confirm dialog, by its kind: 0 cancel ("取消"), 2 the confirming button. Either
// closes the dialog first; only the confirming one then asks the window to commit. The dialog's
// key scope moves keyboard focus between the buttons through the window's focus index.
Item {
    id: button

    required property var modelData
    property var view

    readonly property real kindValue: Number(modelData)
    readonly property int kind: Math.abs(kindValue) < 1e-6 ? 0 : Math.abs(kindValue - 1) < 1e-6 ? 1 : 2
    readonly property string label: kind === 0 ? "取消" : kind === 1 ? "" : (view ? view.confirmOkText : "")
    readonly property string accessibleId: "review.confirm" + (kind === 0 ? ".cancel" : kind === 1 ? ".secondary" : ".ok")
    // 0 primary, 1 secondary, 2 quiet, 3 danger.
    readonly property int buttonStyle: kind === 0 ? 2 : kind === 1 ? 1 : (view && view.importMode === 1 ? 3 : 0)
    readonly property int focusPosition: kind === 0 ? 0 : 1
    readonly property bool isFocusTarget: view !== null && view !== undefined && view.confirmFocusIndex === focusPosition
    readonly property bool hovered: pointer.pointerInside || pointer.pressed

    function activate() {
        view.confirmVisible = false
        if (kind === 2) view.confirmCommit()
    }

    function takeFocusIfTarget() {
        if (isFocusTarget && view.confirmVisible) focusArea.forceActiveFocus(Qt.TabFocusReason)
    }

    onIsFocusTargetChanged: takeFocusIfTarget()
    // A closed dialog forgets which button had the focus: its key scope would hand it back to
    // that button at the next opening.
    readonly property bool dialogShown: view !== null && view !== undefined && view.confirmVisible
    onDialogShownChanged: if (!dialogShown) focusArea.focus = false

    implicitWidth: Math.max(64, caption.implicitWidth + 28)
    implicitHeight: 34
    Layout.preferredWidth: implicitWidth
    Layout.preferredHeight: 34

    Rectangle {
        id: frame

        objectName: button.accessibleId
        anchors.fill: parent
        radius: Theme.radiusMedium
        color: {
            switch (button.buttonStyle) {
            case 0: return button.hovered ? Theme.accentHover : Theme.accentSolid
            case 1: return button.hovered ? Theme.surfaceMuted : Theme.surface
            case 3: return button.hovered ? Theme.dangerHover : Theme.dangerSolid
            default: return button.hovered ? Theme.surfaceMuted
                                           : Qt.rgba(Theme.surfaceMuted.r, Theme.surfaceMuted.g, Theme.surfaceMuted.b, 0)
            }
        }
        Behavior on color { ColorAnimation { duration: Theme.durationFast } }
        border.width: button.buttonStyle === 1 ? 1 : 0
        border.color: focusArea.activeFocus ? Theme.accent : Theme.borderStrong

        Accessible.role: Accessible.Button
        Accessible.name: button.label
        Accessible.onPressAction: button.activate()

        Loader {
            objectName: "captionPlace"
            active: button.label !== ""
            anchors.centerIn: parent
            height: 34
            sourceComponent: Text {
                objectName: "caption"
                text: button.label
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSizeBody
                font.weight: button.buttonStyle === 0 || button.buttonStyle === 3 ? Theme.fontWeightSemibold
                                                                                  : Theme.fontWeightMedium
                color: button.buttonStyle === 0 || button.buttonStyle === 3 ? Theme.textOnSolid
                     : button.buttonStyle === 1 ? Theme.text : Theme.textSecondary
                verticalAlignment: Text.AlignVCenter
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        Loader {
            objectName: "focusRingPlace"
            active: focusArea.activeFocus
            x: -3
            y: -3
            width: frame.width + 6
            height: 40
            sourceComponent: Rectangle {
                objectName: "focusRing"
                radius: 11
                color: "transparent"
                border.width: 2
                border.color: Theme.accent
            }
        }
    }

    // Measures the caption for the button's width, present or not.
    Text {
        id: caption
        visible: false
        text: button.label
        textFormat: Text.PlainText
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSizeBody
        font.weight: Theme.fontWeightSemibold
    }

    PointerArea {
        id: pointer
        anchors.fill: parent
        pointerCursor: Qt.PointingHandCursor
        onClicked: button.activate()
    }

    // Focus comes from the dialog's Tab handling, never from a click; Tab itself is the dialog's.
    Item {
        id: focusArea
        objectName: button.accessibleId + ".focus"
        anchors.fill: parent
        Keys.onPressed: (event) => {
            if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                button.activate()
                event.accepted = true
            }
        }
    }
}
