import QtQuick
import QtQuick.Layouts
import Murvale

// The unlock form: title, explanation, the secret of the current mode and the "解锁" button with
// the link that switches between encryption password and recovery key. The submit button follows
// only the current mode's secret; text left in the other one does not count.
ColumnLayout {
    id: form

    property Item account: null

    readonly property bool busy: account ? account.busy : false
    readonly property bool recoveryMode: account ? account.unlockUseRecoveryKey : false
    readonly property string secret: !account ? "" : recoveryMode ? account.unlockRecoveryKey : account.unlockPassword
    readonly property bool submitEnabled: !busy && secret !== ""
    readonly property string switchLabel: recoveryMode ? "用加密密码解锁 ›" : "忘记了？用恢复密钥解锁 ›"
    readonly property alias submitButton: submit
    readonly property alias switchLink: link

    spacing: Theme.space3

    Text {
        objectName: "unlockTitle"
        Layout.fillWidth: true
        text: form.recoveryMode ? "输入恢复密钥以继续同步" : "输入加密密码以继续同步"
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSizeLarge
        font.weight: Theme.fontWeightSemibold
        color: Theme.text
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    Text {
        objectName: "unlockExplanation"
        Layout.fillWidth: true
        text: "这个账户的云端数据已经加密。加密密码是你在第一台电脑上开通同步时设置的。"
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSizeBody
        color: Theme.textSecondary
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    Loader {
        objectName: "passwordFieldSlot"
        Layout.fillWidth: true
        active: !form.recoveryMode
        visible: active
        sourceComponent: UnlockSecretField { account: form.account; recoveryKey: false }
    }

    Loader {
        objectName: "recoveryKeyFieldSlot"
        Layout.fillWidth: true
        active: form.recoveryMode
        visible: active
        sourceComponent: UnlockSecretField { account: form.account; recoveryKey: true }
    }

    RowLayout {
        objectName: "unlockButtons"
        Layout.fillWidth: true
        spacing: Theme.space2

        AccountActionButton {
            id: submit
            Layout.minimumWidth: minimumWidth
            Layout.leftMargin: 84
            accessibleId: "account.unlock.submit"
            text: "解锁"
            style: "primary"
            active: form.submitEnabled
            onClicked: form.account.unlockCloudData()
        }

        AccountActionButton {
            id: link
            Layout.minimumWidth: minimumWidth
            accessibleId: "account.unlock.use-recovery"
            text: form.switchLabel
            style: "link"
            active: !form.busy
            onClicked: form.account.unlockUseRecoveryKey = !form.account.unlockUseRecoveryKey
        }

        Item { Layout.fillWidth: true }
    }
}
