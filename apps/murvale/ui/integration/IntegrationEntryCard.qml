import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Murvale

// The card of one managed entry: header, then one row of badge, status text and switch. The badge
// follows the whole status text: "已启用" green, "未启用" neutral, anything else "需修复" amber. The
// status text takes the error colour while the entry is not ours to manage. The switch is enabled
// only while the window is idle and the entry is manageable; a toggle by the user raises
// `toggledByUser` (the window writes its property), a write of `on` by the controller raises nothing.
IntegrationCard {
    id: card

    property string status
    property bool manageable: true
    property bool on: false
    property bool busy: false
    property string switchLabel
    property string switchId
    readonly property alias toggle: toggle
    readonly property string badgeText: status === "已启用" ? "已启用" : status === "未启用" ? "未启用" : "需修复"
    readonly property int badgeTone: status === "已启用" ? ToneKind.Success : status === "未启用" ? ToneKind.Neutral : ToneKind.Warning

    signal toggledByUser(bool on)

    function toggleByUser() {
        if (!toggle.enabled) return
        toggle.toggle()
        card.toggledByUser(toggle.checked)
    }
    // The switch took the keyboard focus.
    signal focusTaken()

    RowLayout {
        objectName: "entryRow"
        Layout.fillWidth: true
        spacing: Theme.space3

        RowBadge {
            objectName: "badge"
            Layout.alignment: Qt.AlignVCenter
            text: card.badgeText
            tone: card.badgeTone
        }

        Text {
            objectName: "statusText"
            Layout.fillWidth: true
            Layout.fillHeight: true
            text: Shown.block(card.status)
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSizeBody
            color: card.manageable ? Theme.textMuted : Theme.danger
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        ThemeSwitch {
            id: toggle
            objectName: card.switchId
            Layout.alignment: Qt.AlignVCenter
            Layout.preferredWidth: Math.max(40, implicitWidth)
            Layout.preferredHeight: Math.max(20, implicitHeight)
            padding: 0
            text: ""
            enabled: !card.busy && card.manageable
            // Qt 6.4 has no switch role: the switch answers as a checkable check box.
            Accessible.role: Accessible.CheckBox
            Accessible.name: card.switchLabel
            onToggled: card.toggledByUser(checked)
            // The accessible toggle and press take the click's road: nothing while disabled.
            Accessible.onToggleAction: card.toggleByUser()
            Accessible.onPressAction: card.toggleByUser()
            onActiveFocusChanged: if (activeFocus) card.focusTaken()
        }
    }

    Binding {
        target: toggle
        property: "checked"
        value: card.on
    }
}
