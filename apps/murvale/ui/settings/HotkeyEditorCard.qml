import QtQuick
import QtQuick.Controls
import Murvale

// The hotkey editor under the hotkey row: the text field (two-way with the window's hotkey text)
// and the filled "保存热键" button. Each edit of the field raises `edited` (the window asks for a
// check); the button raises `saveRequested`. While `saving`, the field is disabled and the button
// is inert.
Item {
    id: card

    property string hotkeyText
    property bool saving: false
    readonly property alias field: field
    readonly property alias saveButton: save

    signal edited(string text)
    signal saveRequested()

    implicitHeight: Theme.controlHeight

    TextField {
        id: field
        objectName: "settings.hotkey"
        x: 0
        width: Math.max(160, card.width - save.width - 8)
        height: Theme.controlHeight
        enabled: !card.saving
        placeholderText: "Alt+R / Ctrl+Alt+Shift+Y"
        selectByMouse: true
        Accessible.name: "唤出热键"
        onTextEdited: card.edited(text)
    }

    // The field shows whatever the window holds, also after the user typed.
    Binding {
        target: field
        property: "text"
        value: card.hotkeyText
    }

    SettingsButton {
        id: save
        x: card.width - width
        accessibleId: "settings.hotkey.confirm"
        text: "保存热键"
        primary: true
        active: !card.saving
        onActivated: card.saveRequested()
    }
}
