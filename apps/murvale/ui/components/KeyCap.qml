import QtQuick

// A key or key chord drawn as a keyboard key ("Esc", "Ctrl+K"). No behaviour of its own.
Rectangle {
    id: cap

    property string text

    implicitWidth: label.implicitWidth + 12
    implicitHeight: 20
    radius: 4
    color: Theme.surfaceMuted
    border.width: 1
    border.color: Theme.border

    Accessible.role: Accessible.StaticText
    Accessible.name: text

    Text {
        id: label
        objectName: "label"
        x: 6
        width: Math.max(cap.width - 12, implicitWidth)
        height: 20
        anchors.verticalCenter: parent.verticalCenter
        text: cap.text
        textFormat: Text.PlainText
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSizeCaption
        color: Theme.textSecondary
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
