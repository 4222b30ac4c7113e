import QtQuick
import QtQuick.Controls
import Murvale

// The launch failure banner, present while infoDetails is not empty: which command did not start
// and the first line of why, a way to its edit form, a close button, and a full-width toggle for
// the complete details. The launcher gives it a fixed height (86, or 136 with the details open);
// the card keeps the same 54 px in both, the details box under the toggle is 38 px, and the texts
// are fitted into the card: the headline alone may take two lines, headline and message one line
// each, each cut with an ellipsis (the whole text stays in the details and in the accessible label).
// A further failure while the banner is shown flashes its border for one 450 ms tick.
Item {
    id: bar

    property QtObject launcher

    readonly property var failedRow: launcher ? launcher.failedRow : ({})
    readonly property string failedName: Shown.line(failedRow && failedRow.title ? failedRow.title
                                                    : (failedRow && failedRow.alias ? failedRow.alias : ""))
    readonly property string titleText: "「" + failedName + "」没能启动"
    readonly property string message: launcher ? Shown.line(launcher.infoTitle) : ""
    readonly property string summaryText: titleText + "：" + message
    readonly property bool messageVisible: message.length > 0
    readonly property bool detailsOpen: launcher ? launcher.infoDetailsOpen : false
    readonly property bool highlight: flash.highlighted
    readonly property real cardHeight: 86 - Theme.space1 - 28
    readonly property real detailsHeight: 38

    objectName: "failure-banner"
    width: launcher ? launcher.contentWidth : 652

    function close() {
        launcher.infoDetails = ""
        launcher.infoTitle = ""
        launcher.infoDetailsOpen = false
    }

    function toggleDetails() {
        launcher.infoDetailsOpen = !launcher.infoDetailsOpen
    }

    // Only changes after the banner exists flash: the failure that created it does not.
    FlashTimer { id: flash }
    Connections {
        target: bar.launcher
        function onInfoSerialChanged() { flash.serial += 1 }
    }

    Rectangle {
        id: card
        objectName: "launcher.info"
        width: bar.launcher ? bar.launcher.contentWidth : bar.width
        height: bar.cardHeight
        radius: Theme.radiusMedium
        color: Theme.dangerSoft
        border.width: bar.highlight ? 2 : 1
        border.color: bar.highlight ? Theme.danger : Qt.rgba(Theme.danger.r, Theme.danger.g, Theme.danger.b, 0.35)
        Behavior on border.width { NumberAnimation { duration: Theme.durationNormal } }
        Behavior on border.color { ColorAnimation { duration: Theme.durationNormal } }

        Accessible.role: Accessible.Grouping
        Accessible.name: bar.summaryText

        LineIcon {
            objectName: "icon"
            x: 12
            y: (card.height - height) / 2
            width: 18
            height: 18
            source: Icons.circleAlert
            color: Theme.danger
            Accessible.role: Accessible.Graphic
        }

        Column {
            id: textColumn
            objectName: "textColumn"
            x: 12 + 18 + 10
            y: (card.height - height) / 2
            width: Math.max(0, editButton.x - 10 - x)
            spacing: bar.messageVisible ? Theme.space1 : 0

            Text {
                objectName: "title"
                width: parent.width
                text: bar.titleText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: bar.messageVisible ? 1 : 2
                elide: Text.ElideRight
                font.family: Theme.fontFamily
                font.pixelSize: 13
                font.weight: Theme.fontWeightSemibold
                color: Theme.danger
                Accessible.role: Accessible.StaticText
                Accessible.name: bar.titleText
            }
            Text {
                objectName: "message"
                visible: bar.messageVisible
                width: parent.width
                height: visible ? implicitHeight : 0
                text: bar.message
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 1
                elide: Text.ElideRight
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSizeSmall
                color: Theme.textSecondary
                Accessible.role: Accessible.StaticText
                Accessible.name: bar.message
            }
        }

        LauncherButton {
            id: editButton
            launcher: bar.launcher
            x: closeButton.x - 10 - width
            y: (card.height - height) / 2
            width: editLabel.implicitWidth + 16
            height: 28
            accessibleId: "launcher.info.action"
            label: "编辑命令"
            ringMinimumWidth: 34
            background: Theme.dangerSolid
            hoverBackground: Theme.dangerHover
            onActivated: bar.launcher.editFailedCommand()

            Text {
                id: editLabel
                objectName: "label"
                x: 8
                height: 28
                text: "编辑命令"
                textFormat: Text.PlainText
                verticalAlignment: Text.AlignVCenter
                font.family: Theme.fontFamily
                font.pixelSize: 13
                font.weight: Theme.fontWeightSemibold
                color: Theme.textOnSolid
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        LauncherIconButton {
            id: closeButton
            x: card.width - 12 - width
            y: (card.height - height) / 2
            width: implicitWidth
            accessibleId: "launcher.info.close"
            label: "关闭提示"
            onActivated: bar.close()
            onPassKey: (event) => { event.accepted = bar.launcher.passButtonKey(event.key, event.modifiers) }
        }
    }

    LauncherButton {
        id: toggle
        launcher: bar.launcher
        y: card.height + Theme.space1
        width: bar.width
        height: 28
        accessibleId: "launcher.info.details"
        label: bar.detailsOpen ? "收起详情" : "查看详情"
        background: "transparent"
        hoverBackground: Theme.surfaceMuted
        onActivated: bar.toggleDetails()

        Loader {
            active: toggle.label.length > 0
            anchors.fill: parent
            sourceComponent: Text {
                objectName: "label"
                text: toggle.label
                textFormat: Text.PlainText
                elide: Text.ElideRight
                leftPadding: 8
                rightPadding: 8
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                font.family: Theme.fontFamily
                font.pixelSize: 13
                font.weight: Theme.fontWeightMedium
                color: Theme.textSecondary
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }

    // 38 px under the toggle; what the 136 px leave below it stays empty, a gap before the list.
    Loader {
        objectName: "details-cell"
        active: bar.detailsOpen
        y: toggle.y + toggle.height + Theme.space1
        width: bar.width
        height: Math.min(bar.detailsHeight, Math.max(0, bar.height - y))
        sourceComponent: ScrollView {
            id: detailsView
            objectName: "details"
            // The details are longer than two lines as a rule: the bar says there is more.
            ScrollBar.vertical.policy: contentHeight > availableHeight ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
            TextArea {
                objectName: "launcher.info.text"
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                text: bar.launcher ? Shown.block(bar.launcher.infoDetails) : ""
                textFormat: TextEdit.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSizeSmall
                leftPadding: 8
                // Room for the scroll bar, so that it never covers the text.
                rightPadding: 18
                // Two whole lines in the 38 px.
                topPadding: 2
                bottomPadding: 2
                Accessible.name: "启动失败详情"
                background: Rectangle {
                    radius: Theme.radiusSmall
                    color: Theme.surface
                    border.width: 1
                    border.color: Theme.border
                }
            }
        }
    }
}
