import QtQuick
import QtQuick.Layouts
import Murvale

// Page 2 of the account window: the unlock form while the cloud data is still locked here, the
// choice of how this computer starts once it is unlocked. Exactly one of the two exists.
Item {
    id: page

    // The account window's root; the shell sets it when it creates the page.
    property Item account: null

    readonly property bool choicePending: account ? account.unlockChoicePending : false

    implicitWidth: column.implicitWidth
    implicitHeight: column.implicitHeight

    ColumnLayout {
        id: column
        width: page.width
        spacing: Theme.space3

        Loader {
            objectName: "unlockFormSlot"
            Layout.fillWidth: true
            active: !page.choicePending
            visible: active
            sourceComponent: UnlockForm { account: page.account }
        }

        Loader {
            objectName: "unlockChoiceSlot"
            Layout.fillWidth: true
            active: page.choicePending
            visible: active
            sourceComponent: UnlockChoice { account: page.account }
        }
    }
}
