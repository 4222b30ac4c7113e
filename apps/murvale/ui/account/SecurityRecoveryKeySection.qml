import QtQuick
import QtQuick.Layouts
import Murvale

// "恢复密钥": a warning and "重新生成恢复密钥" at the right, which asks the controller; it confirms
// in the window's overlay and then shows the new key on the setup page.
SecurityCard {
    id: section

    property Item account: null

    readonly property bool busy: account ? account.busy : false

    objectName: "account.security.recovery"

    SecurityHeading {
        Layout.fillWidth: true
        title: "恢复密钥"
        description: "重新生成后，旧的恢复密钥立即作废。"
    }

    Item {
        id: buttonRow
        objectName: "buttons"
        Layout.fillWidth: true
        Layout.preferredHeight: Theme.controlHeight
        Layout.minimumWidth: 64

        AccountActionButton {
            width: Math.max(64, Math.min(implicitWidth, buttonRow.width))
            x: Math.max(0, buttonRow.width - width)
            accessibleId: "account.security.new-recovery"
            text: "重新生成恢复密钥"
            style: "secondary"
            active: !section.busy
            onClicked: if (section.account) section.account.askRegenerateRecoveryKey()
        }
    }
}
