import QtQuick
import QtQuick.Layouts
import Murvale

// The identity check of the security page: the current encryption password or, after the
// switch, the recovery key, and "验证身份". Both secrets live in the root, so switching back and
// forth shows each as typed. Enter in either field raises the check whatever the text (the
// controller ignores an empty one); the button needs text in the active field.
SecurityCard {
    id: form

    property Item account: null

    readonly property bool busy: account ? account.busy : false
    readonly property bool useKey: account ? account.verifyUseRecoveryKey : false
    readonly property string activeText: account ? (useKey ? account.verifyRecoveryKey : account.verifyPassword) : ""
    readonly property bool canSubmit: !busy && activeText !== ""
    readonly property string switchLabel: useKey ? "用加密密码验证 ›" : "改用恢复密钥验证 ›"

    function submit() { if (account) account.verifyIdentity() }

    objectName: "account.security.identity"

    SecurityHeading {
        Layout.fillWidth: true
        title: "验证身份"
        description: "为了保护你的云端账户，修改加密密码、重新生成恢复密钥或注销账户前，请先验证一次当前加密密码或恢复密钥。"
    }

    Loader {
        objectName: "passwordRowSlot"
        active: !form.useKey
        visible: active
        Layout.fillWidth: true
        Layout.preferredHeight: item ? item.implicitHeight : 0
        sourceComponent: SecurityFieldRow {
            label: "加密密码"
            secret: true
            value: form.account ? form.account.verifyPassword : ""
            accessibleId: "account.security.verify-password"
            accessibleName: "当前加密密码"
            fieldEnabled: !form.busy
            onEdited: (text) => { if (form.account) form.account.verifyPassword = text }
            onAccepted: form.submit()
        }
    }

    Loader {
        objectName: "recoveryRowSlot"
        active: form.useKey
        visible: active
        Layout.fillWidth: true
        Layout.preferredHeight: item ? item.implicitHeight : 0
        sourceComponent: SecurityFieldRow {
            label: "恢复密钥"
            fontFamily: Theme.fontFamilyMono
            value: form.account ? form.account.verifyRecoveryKey : ""
            accessibleId: "account.security.verify-recovery"
            accessibleName: "恢复密钥"
            fieldEnabled: !form.busy
            onEdited: (text) => { if (form.account) form.account.verifyRecoveryKey = text }
            onAccepted: form.submit()
        }
    }

    Row {
        objectName: "buttons"
        Layout.fillWidth: true
        Layout.preferredHeight: Theme.controlHeight
        leftPadding: 84
        spacing: Theme.space2

        AccountActionButton {
            width: Math.max(64, implicitWidth)
            accessibleId: "account.security.verify-submit"
            text: "验证身份"
            style: "primary"
            active: form.canSubmit
            onClicked: form.submit()
        }

        AccountActionButton {
            width: Math.max(64, implicitWidth)
            accessibleId: "account.security.verify-use-recovery"
            text: form.switchLabel
            style: "link"
            active: !form.busy
            onClicked: if (form.account) form.account.verifyUseRecoveryKey = !form.account.verifyUseRecoveryKey
        }
    }
}
