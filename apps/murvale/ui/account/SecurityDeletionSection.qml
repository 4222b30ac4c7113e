import QtQuick
import QtQuick.Layouts
import Murvale

// "删除云端数据并注销" in two steps: the explanation and a start button; then the signed-in
// address typed again and the final button, usable only while the typed text equals the address
// exactly (no trimming, case counts; the controller's own check is looser and runs again).
// Return in the address field deletes nothing. The step and the typed text live in the root.
SecurityCard {
    id: section

    property Item account: null

    readonly property bool busy: account ? account.busy : false
    readonly property bool confirming: account ? account.deleteOpen : false
    readonly property string typed: account ? account.deleteConfirmEmail : ""
    readonly property string email: account ? account.accountEmail : ""
    readonly property bool canDelete: !busy && typed !== "" && typed === email

    objectName: "account.security.deletion"

    SecurityHeading {
        Layout.fillWidth: true
        title: "删除云端数据并注销"
        description: "删除这个账户在云端的全部数据并注销账户，所有电脑都会退出登录。本机的命令不受影响。"
    }

    Loader {
        objectName: "startRowSlot"
        active: !section.confirming
        visible: active
        Layout.fillWidth: true
        Layout.preferredHeight: Theme.controlHeight
        sourceComponent: Item {
            id: startRow
            AccountActionButton {
                width: Math.max(64, Math.min(implicitWidth, startRow.width))
                x: Math.max(0, startRow.width - width)
                accessibleId: "account.security.delete-cloud"
                text: "删除云端数据并注销…"
                style: "softDanger"
                iconSource: Icons.trash2
                active: !section.busy
                onClicked: if (section.account) section.account.deleteOpen = true
            }
        }
    }

    Loader {
        objectName: "emailRowSlot"
        active: section.confirming
        visible: active
        Layout.fillWidth: true
        Layout.preferredHeight: item ? item.implicitHeight : 0
        sourceComponent: SecurityFieldRow {
            label: "输入邮箱确认"
            labelWidth: -1
            value: section.typed
            placeholder: Shown.line(section.email)
            accessibleId: "account.security.confirm-email"
            accessibleName: "输入你的邮箱以确认删除"
            fieldEnabled: !section.busy
            onEdited: (text) => { if (section.account) section.account.deleteConfirmEmail = text }
        }
    }

    Loader {
        objectName: "confirmRowSlot"
        active: section.confirming
        visible: active
        Layout.fillWidth: true
        Layout.preferredHeight: Theme.controlHeight
        sourceComponent: Item {
            Row {
                anchors.right: parent.right
                height: parent.height
                spacing: Theme.space2

                AccountActionButton {
                    width: Math.max(64, implicitWidth)
                    accessibleId: "account.security.delete-cancel"
                    text: "取消"
                    style: "link"
                    active: !section.busy
                    onClicked: {
                        if (!section.account) return
                        section.account.deleteOpen = false
                        section.account.deleteConfirmEmail = ""
                    }
                }

                AccountActionButton {
                    width: Math.max(64, implicitWidth)
                    accessibleId: "account.security.delete-account"
                    text: "删除云端数据并注销"
                    style: "danger"
                    active: section.canDelete
                    onClicked: if (section.account) section.account.deleteCloudAccount()
                }
            }
        }
    }
}
