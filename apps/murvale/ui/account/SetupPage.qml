import QtQuick
import QtQuick.Layouts
import Murvale

// Page 1 of the account window: turning on encrypted sync (password, recovery key, four groups
// typed again, device name), or in the replacing mode only the new key and its confirmation.
// The page only shows the root's state and raises its callbacks; the controller moves the steps.
// Only the current step's block exists, so nothing typed lives outside the root properties.
Item {
    id: page

    property Item account: null

    readonly property bool busy: account ? account.busy : false
    readonly property bool replacing: account ? account.regeneratingKey : false
    readonly property int step: account ? account.setupStep : 0
    readonly property bool nextShown: step <= 2 && !(replacing && step === 2)
    readonly property bool finishShown: step === 3 || (replacing && step === 2)
    readonly property var stepLabels: replacing ? ["保存恢复密钥", "确认"]
                                                : ["设置加密密码", "保存恢复密钥", "确认", "设备名称"]

    implicitWidth: column.implicitWidth
    implicitHeight: column.implicitHeight

    ColumnLayout {
        id: column
        width: page.width
        spacing: Theme.space3

        StepBar {
            objectName: "setupSteps"
            stepLabels: page.stepLabels
            currentStep: page.replacing ? page.step - 1 : page.step
        }

        Loader {
            objectName: "passwordSlot"
            Layout.fillWidth: true
            active: page.step === 0
            visible: active
            sourceComponent: SetupPasswordForm { account: page.account }
        }

        Loader {
            objectName: "keySlot"
            Layout.fillWidth: true
            active: page.step === 1
            visible: active
            sourceComponent: SetupRecoveryKeyBlock { account: page.account }
        }

        Loader {
            objectName: "groupSlot"
            Layout.fillWidth: true
            active: page.step === 2
            visible: active
            sourceComponent: SetupGroupConfirmForm { account: page.account }
        }

        Loader {
            objectName: "deviceNameSlot"
            Layout.fillWidth: true
            active: page.step === 3
            visible: active
            sourceComponent: SetupDeviceNameForm { account: page.account }
        }

        Row {
            objectName: "buttonRow"
            Layout.alignment: Qt.AlignRight
            spacing: Theme.space2

            Loader {
                active: page.nextShown
                visible: active
                sourceComponent: AccountActionButton {
                    accessibleId: "account.setup.next"
                    style: "primary"
                    text: "下一步"
                    active: !page.busy
                    onClicked: if (page.account) page.account.advanceEncryptionSetup()
                }
            }

            Loader {
                active: page.finishShown
                visible: active
                sourceComponent: AccountActionButton {
                    accessibleId: "account.setup.finish"
                    style: "primary"
                    text: page.replacing ? "确认并替换旧恢复密钥" : "完成并开始同步"
                    active: !page.busy
                    // In the replacing mode the groups are checked first; the controller finishes
                    // only on a match.
                    onClicked: {
                        if (!page.account) return
                        if (page.replacing) page.account.advanceEncryptionSetup()
                        else page.account.finishEncryptionSetup()
                    }
                }
            }
        }
    }
}
