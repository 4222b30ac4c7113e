import QtQuick
import Murvale

// The footer's key hints while there is no status text: each key in a key cap, then its label.
Item {
    id: bar

    property QtObject launcher
    // [{ key, label }], given by the launcher when the bar is created.
    property var hints: []

    implicitHeight: 22
    clip: true

    Row {
        id: selectGroup
        objectName: "launcher.hint.select"
        height: parent.height
        spacing: Theme.space3
        Accessible.role: Accessible.StaticText
        Accessible.name: bar.hints.length > 0 ? bar.hints[0].key + " " + bar.hints[0].label : ""

        Repeater {
            model: bar.hints.slice(0, 1)
            delegate: hintDelegate
        }
    }

    Row {
        objectName: "launcher.hint.actions"
        x: selectGroup.width + Theme.space3
        height: parent.height
        spacing: Theme.space3
        Accessible.role: Accessible.StaticText
        Accessible.name: bar.hints.slice(1).map(h => h.key + " " + h.label).join("，")

        Repeater {
            model: bar.hints.slice(1)
            delegate: hintDelegate
        }
    }

    Component {
        id: hintDelegate
        Row {
            required property var modelData
            spacing: Theme.space1
            height: 22
            KeyCap {
                anchors.verticalCenter: parent.verticalCenter
                text: modelData.key
            }
            Text {
                height: 22
                text: modelData.label
                textFormat: Text.PlainText
                verticalAlignment: Text.AlignVCenter
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSizeSmall
                color: Theme.textMuted
            }
        }
    }
}
