import QtQuick
import QtQuick.Layouts
import Murvale

// One daily snapshot in the history list: the day as the title (always whole), "{device} · {n}
// 条命令" below (elided), and "恢复到这一天", which hands the row's position to the root.
Rectangle {
    id: card

    property Item account: null

    required property int index
    required property string device
    required property string day
    required property int count

    readonly property bool busy: account ? account.busy : false
    readonly property string countText: Shown.line(device) + " · " + count + " 条命令"
    readonly property real textMinimumWidth: Math.max(dayText.implicitWidth, Math.min(ellipsis.advanceWidth, countLine.implicitWidth))
    readonly property real minimumWidth: 12 + textMinimumWidth + 12 + 28 + 12

    objectName: "account.history.row." + index
    width: ListView.view ? ListView.view.contentWidth : implicitWidth
    height: Math.max(52, implicitHeight)
    implicitWidth: 12 + Math.max(dayText.implicitWidth, countLine.implicitWidth) + 12 + restore.implicitWidth + 12
    implicitHeight: 24 + Math.max(28, texts.implicitHeight)
    radius: Theme.radiusMedium
    color: Theme.surface
    border.width: 1
    border.color: Theme.border

    Accessible.role: Accessible.ListItem
    Accessible.name: Shown.line(device) + " " + Shown.line(day)

    Component.onCompleted: if (ListView.view && ListView.view.noteRowMinimumWidth) ListView.view.noteRowMinimumWidth(minimumWidth)

    TextMetrics {
        id: ellipsis
        font: countLine.font
        text: "…"
    }

    RowLayout {
        x: 12
        y: 12
        width: card.width - 24
        height: card.height - 24
        spacing: Theme.space3

        Item {
            objectName: "texts"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumWidth: card.textMinimumWidth
            Layout.preferredWidth: Math.max(dayText.implicitWidth, countLine.implicitWidth)

            Column {
                id: texts
                width: parent.width
                y: Math.max(0, (parent.height - height) / 2)
                spacing: 2

                Text {
                    id: dayText
                    objectName: "day"
                    width: parent.width
                    text: Shown.line(card.day)
                    textFormat: Text.PlainText
                    wrapMode: Text.NoWrap
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSizeBody
                    font.weight: Theme.fontWeightSemibold
                    color: Theme.text
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }

                Text {
                    id: countLine
                    objectName: "count"
                    width: parent.width
                    text: card.countText
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSizeSmall
                    font.weight: Theme.fontWeightRegular
                    color: Theme.textMuted
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }

        Item {
            objectName: "buttonArea"
            Layout.fillHeight: true
            Layout.minimumWidth: 28
            Layout.preferredWidth: Math.max(28, restore.implicitWidth)

            AccountActionButton {
                id: restore
                y: Math.max(0, (parent.height - 28) / 2)
                width: Math.max(28, parent.width)
                accessibleId: "account.history.restore." + card.index
                text: "恢复到这一天"
                style: "secondary"
                compact: true
                iconSource: Icons.rotateCcw
                active: !card.busy
                onClicked: if (card.account) card.account.restoreHistoryVersion(card.index)
            }
        }
    }
}
