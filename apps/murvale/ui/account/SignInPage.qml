import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Murvale

// Page 0 of the account window: the intro, the e-mail input and, under it, either the code parts
// (request row, then the code row once a code went out) or the password parts. Nothing is kept
// here: the texts and the mode live in the window root, so a rebuilt page shows the same state.
Item {
    id: page

    // The account window's root; the shell sets it when it creates the page.
    property Item account: null

    readonly property bool busy: account ? account.busy : false
    readonly property bool passwordMode: account ? account.passwordLoginMode : false
    readonly property bool codeSent: account ? account.codeSent : false

    implicitWidth: column.implicitWidth
    implicitHeight: column.implicitHeight

    ColumnLayout {
        id: column
        width: page.width
        spacing: Theme.space3

        Text {
            objectName: "intro"
            Layout.fillWidth: true
            text: "登录后可以把命令加密备份到云端，在别的电脑上恢复。不登录也能照常使用全部本机功能。"
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSizeBody
            color: Theme.textSecondary
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        RowLayout {
            objectName: "emailRow"
            Layout.fillWidth: true
            spacing: Theme.space3

            SecondaryText {
                text: "邮箱"
                Layout.minimumWidth: 72
                Layout.maximumWidth: 72
                Layout.preferredWidth: 72
                Layout.fillHeight: true
            }

            TextField {
                id: email
                OneLineInputGuard { field: email; foldLineBreaks: true }
                objectName: "account.login.email"
                Layout.fillWidth: true
                Layout.minimumWidth: 160
                Layout.minimumHeight: 32
                Layout.fillHeight: true
                enabled: !page.busy
                selectByMouse: true
                font.family: Theme.fontFamily
                placeholderText: "name@example.com"
                Accessible.name: "邮箱"
                // No Enter action here: the address alone starts nothing.
                onTextChanged: if (page.account) page.account.loginEmail = text
            }
            // The field shows what the root holds, also after the user typed.
            Binding {
                target: email
                property: "text"
                value: page.account ? page.account.loginEmail : ""
            }
        }

        Loader {
            objectName: "codeRequestSlot"
            Layout.fillWidth: true
            active: !page.passwordMode
            visible: active
            sourceComponent: SignInCodeRequestRow { account: page.account }
        }

        Loader {
            objectName: "codeEntrySlot"
            Layout.fillWidth: true
            active: !page.passwordMode && page.codeSent
            visible: active
            sourceComponent: SignInCodeRow { account: page.account }
        }

        Loader {
            objectName: "passwordRowSlot"
            Layout.fillWidth: true
            active: page.passwordMode
            visible: active
            sourceComponent: SignInPasswordRow { account: page.account }
        }

        Loader {
            objectName: "passwordActionsSlot"
            Layout.fillWidth: true
            active: page.passwordMode
            visible: active
            sourceComponent: SignInPasswordActions { account: page.account }
        }

        RowLayout {
            objectName: "footer"
            Layout.fillWidth: true
            spacing: Theme.space2

            Item {
                Layout.minimumWidth: 16
                Layout.maximumWidth: 16
                Layout.minimumHeight: 16
                Layout.fillHeight: true
                LineIcon {
                    objectName: "footerIcon"
                    width: 16
                    height: 16
                    y: Math.max(parent.height - 16, 0) / 2
                    source: Icons.info
                    color: Theme.info
                    Accessible.role: Accessible.Graphic
                    Accessible.name: ""
                }
            }

            Text {
                objectName: "footerNote"
                Layout.fillWidth: true
                text: "登录只证明你是谁；打开云端数据还需要你的加密密码。"
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSizeSmall
                color: Theme.textMuted
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }
}
