import QtQuick
import QtQuick.Layouts
import Murvale

// "加密密码": the new encryption password twice and "修改加密密码" at the right. The button needs
// the first field; the controller checks the length and the repetition and answers in the
// window's message area. Enter in the fields does nothing here.
SecurityCard {
    id: section

    property Item account: null

    readonly property bool busy: account ? account.busy : false
    readonly property bool canSubmit: !busy && account !== null && account.newPassword !== ""

    objectName: "account.security.password"

    SecurityHeading {
        Layout.fillWidth: true
        title: "加密密码"
        description: "修改后，其他电脑下次解锁时需要输入新密码。"
    }

    SecurityFieldRow {
        Layout.fillWidth: true
        label: "新密码"
        secret: true
        value: section.account ? section.account.newPassword : ""
        accessibleId: "account.security.new-password"
        accessibleName: "新的加密密码"
        fieldEnabled: !section.busy
        onEdited: (text) => { if (section.account) section.account.newPassword = text }
    }

    SecurityFieldRow {
        Layout.fillWidth: true
        label: "再输一次"
        secret: true
        value: section.account ? section.account.newPasswordConfirm : ""
        accessibleId: "account.security.new-password-confirm"
        accessibleName: "再输一次新的加密密码"
        fieldEnabled: !section.busy
        onEdited: (text) => { if (section.account) section.account.newPasswordConfirm = text }
    }

    Item {
        id: buttonRow
        objectName: "buttons"
        Layout.fillWidth: true
        Layout.preferredHeight: Theme.controlHeight

        AccountActionButton {
            width: Math.min(Math.max(64, implicitWidth), Math.max(64, buttonRow.width))
            x: Math.max(0, buttonRow.width - width)
            accessibleId: "account.security.change-password"
            text: "修改加密密码"
            style: "primary"
            active: section.canSubmit
            onClicked: if (section.account) section.account.changeEncryptionPassword()
        }
    }
}
