import QtQuick
import QtQuick.Layouts
import Murvale

// One device of the account in the devices list: name, platform chip and the "本机" / "已移除"
// badges on the title line, "{last sync} · {n} 条 · 加入于 {date}" below, and the actions at the
// right: rename and remove for an active device, delete cloud data for a removed one. Each action
// hands the row's current position to the root; the controller resolves it against the list it
// holds. Everything is a binding on the model row, so a reload relabels the rows at once.
Rectangle {
    id: card

    property Item account: null

    required property int index
    required property string name
    required property string platformLabel
    required property string lastSyncText
    required property int recordCount
    required property string joinedDate
    required property bool isCurrent
    required property bool isRemoved

    readonly property bool busy: account ? account.busy : false
    // Another client's device name and platform come from the cloud as they were stored.
    readonly property string shownName: Shown.line(name)
    readonly property string detailText: Shown.line(lastSyncText) + " · " + recordCount + " 条 · 加入于 " + Shown.line(joinedDate)
    // Title line at its narrowest ("…" for the name) plus the present actions at their own widths.
    readonly property real minimumWidth: 12 + ellipsis.advanceWidth + 8 + chip.implicitWidth
        + (currentSlot.item ? 8 + currentSlot.item.implicitWidth : 0)
        + (removedSlot.item ? 8 + removedSlot.item.implicitWidth : 0) + 12 + actions.implicitWidth + 12

    objectName: "account.devices.row." + index
    width: ListView.view ? ListView.view.contentWidth : implicitWidth
    height: Math.max(60, implicitHeight)
    implicitWidth: content.implicitWidth + 24
    implicitHeight: Math.max(titleColumn.implicitHeight, actions.implicitHeight) + 24
    radius: Theme.radiusMedium
    color: isRemoved ? Theme.surfaceMuted : Theme.surface
    border.width: 1
    border.color: Theme.border

    Accessible.role: Accessible.ListItem
    Accessible.name: shownName

    Component.onCompleted: if (ListView.view && ListView.view.noteRowMinimumWidth) ListView.view.noteRowMinimumWidth(minimumWidth)

    TextMetrics {
        id: ellipsis
        font: nameText.font
        text: "…"
    }

    RowLayout {
        id: content
        x: 12
        y: 12
        width: card.width - 24
        height: card.height - 24
        spacing: Theme.space3

        ColumnLayout {
            id: titleColumn
            objectName: "content"
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            Layout.minimumWidth: ellipsis.advanceWidth
            spacing: 2

            RowLayout {
                id: titleLine
                objectName: "titleLine"
                Layout.fillWidth: true
                spacing: Theme.space2

                Text {
                    id: nameText
                    objectName: "name"
                    Layout.fillWidth: true
                    // Whole pixels up: the layout rounds a fractional width down, which elides
                    // a name that fits ("vm" became "…").
                    Layout.preferredWidth: Math.ceil(implicitWidth)
                    Layout.maximumWidth: Math.ceil(implicitWidth)
                    Layout.minimumWidth: ellipsis.advanceWidth
                    Layout.alignment: Qt.AlignVCenter
                    text: card.shownName
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSizeBody
                    font.weight: Theme.fontWeightSemibold
                    color: card.isRemoved ? Theme.textMuted : Theme.text
                    Accessible.role: Accessible.StaticText
                    Accessible.name: card.shownName
                }

                RowBadge {
                    id: chip
                    objectName: "platform"
                    Layout.alignment: Qt.AlignVCenter
                    Layout.minimumWidth: implicitWidth
                    text: card.platformLabel
                    maximumWidth: 140
                    tone: ToneKind.Neutral
                }

                Loader {
                    id: currentSlot
                    objectName: "currentBadgeSlot"
                    active: card.isCurrent
                    visible: active
                    Layout.alignment: Qt.AlignVCenter
                    Layout.minimumWidth: item ? item.implicitWidth : 0
                    sourceComponent: RowBadge {
                        objectName: "account.devices.current-badge." + card.index
                        text: "本机"
                        tone: ToneKind.Accent
                    }
                }

                Loader {
                    id: removedSlot
                    objectName: "removedBadgeSlot"
                    active: card.isRemoved
                    visible: active
                    Layout.alignment: Qt.AlignVCenter
                    Layout.minimumWidth: item ? item.implicitWidth : 0
                    sourceComponent: RowBadge {
                        objectName: "account.devices.removed-badge." + card.index
                        text: "已移除"
                        tone: ToneKind.Warning
                    }
                }

                // The free space of the title line stays at its right.
                Item { Layout.fillWidth: true; Layout.preferredWidth: 0 }
            }

            Text {
                objectName: "detail"
                Layout.fillWidth: true
                text: card.detailText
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

        DeviceRowActions {
            id: actions
            Layout.fillHeight: true
            Layout.preferredWidth: implicitWidth
            Layout.minimumWidth: implicitWidth
            account: card.account
            index: card.index
            removed: card.isRemoved
        }
    }
}
