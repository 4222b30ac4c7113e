import QtQuick
import QtQuick.Layouts
import Murvale

// The overview of a signed-in, unlocked account with sync on here (page 3): the avatar letter,
// the address and the sync status line, "立即同步" and "退出登录"; the links to the devices,
// history, restore and security pages; and "关闭同步（本地数据保留）" at the right. It keeps no state
// of its own: every text follows the root, and every button raises one root signal. While the
// window is busy all seven buttons are dimmed and do nothing.
Item {
    id: overviewPage

    property Item account: null

    readonly property bool busy: account !== null && account.busy

    implicitHeight: pageColumn.implicitHeight

    Column {
        id: pageColumn
        width: overviewPage.width
        spacing: 12

        // The account row: only the info column stretches; the row is at least 40 px high.
        RowLayout {
            id: accountRow
            width: pageColumn.width
            height: Math.max(40, info.implicitHeight, Theme.controlHeight)
            spacing: 12

            Rectangle {
                objectName: "avatar"
                Layout.preferredWidth: 40
                Layout.preferredHeight: 40
                Layout.minimumWidth: 40
                Layout.maximumWidth: 40
                Layout.alignment: Qt.AlignVCenter
                radius: 20
                color: Theme.dark ? "#3d74ff" : "#2f6bff"

                Text {
                    objectName: "avatarLetter"
                    anchors.centerIn: parent
                    text: overviewPage.account ? Shown.line(overviewPage.account.accountInitial) : ""
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSizeLarge
                    font.weight: Theme.fontWeightBold
                    color: "#ffffff"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }

            Column {
                id: info
                Layout.fillWidth: true
                Layout.minimumWidth: 0
                Layout.preferredWidth: 0
                Layout.alignment: Qt.AlignVCenter
                spacing: 2

                Text {
                    objectName: "account.overview.email"
                    width: info.width
                    text: overviewPage.account ? Shown.line(overviewPage.account.accountEmail) : ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSizeLarge
                    font.weight: Theme.fontWeightSemibold
                    color: Theme.text
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }

                Item {
                    width: info.width
                    height: status.implicitHeight

                    Rectangle {
                        objectName: "statusDot"
                        width: 8
                        height: 8
                        radius: 4
                        y: Math.max(0, (parent.height - 8) / 2)
                        color: Theme.toneForegroundColor(overviewPage.account ? overviewPage.account.statusTone : 0)
                    }

                    Text {
                        id: status
                        objectName: "account.overview.status"
                        x: 8 + 8
                        width: Math.max(0, parent.width - x)
                        text: overviewPage.account ? Shown.line(overviewPage.account.statusText) : ""
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        verticalAlignment: Text.AlignVCenter
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSizeSmall
                        color: Theme.textSecondary
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
            }

            AccountActionButton {
                Layout.minimumWidth: 64
                Layout.preferredWidth: implicitWidth
                Layout.alignment: Qt.AlignVCenter
                text: "立即同步"
                style: "secondary"
                iconSource: Icons.rotateCcw
                active: !overviewPage.busy
                accessibleId: "account.overview.sync-now"
                onClicked: overviewPage.account.syncNow()
            }

            AccountActionButton {
                Layout.minimumWidth: 64
                Layout.preferredWidth: implicitWidth
                Layout.alignment: Qt.AlignVCenter
                text: "退出登录"
                style: "link"
                active: !overviewPage.busy
                accessibleId: "account.overview.logout"
                onClicked: overviewPage.account.requestLogout()
            }
        }

        // The links: devices 5, history 6, restore 4, security 7.
        Row {
            width: pageColumn.width
            height: Theme.controlHeight
            spacing: 8

            Repeater {
                model: [
                    { text: "设备 ›", id: "account.overview.devices", page: 5 },
                    { text: "历史版本 ›", id: "account.overview.history", page: 6 },
                    { text: "从云端恢复 ›", id: "account.overview.restore", page: 4 },
                    { text: "安全 ›", id: "account.overview.security", page: 7 }
                ]
                delegate: AccountActionButton {
                    required property var modelData
                    width: implicitWidth
                    text: modelData.text
                    style: "link"
                    active: !overviewPage.busy
                    accessibleId: modelData.id
                    onClicked: overviewPage.account.openAccountPage(modelData.page)
                }
            }
        }

        Item {
            width: pageColumn.width
            height: Theme.controlHeight

            AccountActionButton {
                width: Math.max(64, Math.min(implicitWidth, parent.width))
                x: Math.max(0, parent.width - width)
                text: "关闭同步（本地数据保留）"
                style: "link"
                active: !overviewPage.busy
                accessibleId: "account.overview.disable"
                onClicked: overviewPage.account.askDisableSync()
            }
        }
    }
}
