import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Murvale

// Step 0 of the setup page: the encryption password typed twice, with the strength of the first
// entry as a badge. Only the confirmation answers Enter (it moves on); the first input does not,
// so a stray Enter never sends a half-typed pair.
ColumnLayout {
    id: form

    property Item account: null
    readonly property bool busy: account ? account.busy : false
    readonly property string strengthText: account ? account.passwordStrengthText : ""

    spacing: Theme.space3

    SetupHeading {
        Layout.fillWidth: true
        text: "设置加密密码"
    }

    SetupExplanation {
        Layout.fillWidth: true
        text: "加密密码只保存在你的电脑上，服务器无法帮你重置。至少 10 个字符，请不要与登录密码相同。"
    }

    RowLayout {
        objectName: "passwordRow"
        Layout.fillWidth: true
        spacing: Theme.space3

        SetupFieldLabel { text: "加密密码" }

        SetupTextInput {
            id: password
            objectName: "account.setup.password"
            Layout.fillWidth: true
            Layout.minimumWidth: Math.max(160, implicitWidth)
            echoMode: TextInput.Password
            enabled: !form.busy
            text: form.account ? form.account.setupPassword : ""
            onTextChanged: {
                if (form.account && text !== form.account.setupPassword) form.account.setupPassword = text
            }
            Accessible.name: "加密密码"
        }

        Loader {
            objectName: "strengthSlot"
            active: form.strengthText !== ""
            visible: active
            Layout.alignment: Qt.AlignVCenter
            sourceComponent: RowBadge {
                objectName: "strength"
                text: "强度：" + form.strengthText
                tone: form.account ? form.account.passwordStrengthTone : ToneKind.Neutral
            }
        }
    }

    RowLayout {
        objectName: "confirmRow"
        Layout.fillWidth: true
        spacing: Theme.space3

        SetupFieldLabel { text: "再输一次" }

        SetupTextInput {
            objectName: "account.setup.password-confirm"
            Layout.fillWidth: true
            Layout.minimumWidth: Math.max(160, implicitWidth)
            echoMode: TextInput.Password
            enabled: !form.busy
            text: form.account ? form.account.setupPasswordConfirm : ""
            onTextChanged: {
                if (form.account && text !== form.account.setupPasswordConfirm)
                    form.account.setupPasswordConfirm = text
            }
            onAccepted: if (form.account && !form.busy) form.account.advanceEncryptionSetup()
            Accessible.name: "再输一次加密密码"
        }
    }
}
