import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Murvale

// Page 7 of the account window. Before the identity check only the check's card; after it the
// three action cards (new encryption password, new recovery key, delete cloud data and account),
// 12 px apart with 8 px below the last, at the top of a page that scrolls as one. The secrets
// typed here live in root properties, so a card can come and go without losing them.
Item {
    id: page

    property Item account: null

    readonly property bool verified: account ? account.identityVerified : false

    implicitWidth: 50
    implicitHeight: 50
    Layout.fillWidth: true
    Layout.fillHeight: true
    Layout.minimumWidth: 50
    Layout.minimumHeight: 50

    ScrollView {
        id: scroll
        objectName: "account.security.scroll"
        anchors.fill: parent
        clip: true
        // From the page's own size: the scroll bars come and go with the content and must not feed it.
        contentWidth: Math.max(page.width, stack.implicitWidth)
        contentHeight: Math.max(page.height, stack.implicitHeight + 8)
        ScrollBar.horizontal.policy: ScrollBar.AsNeeded
        ScrollBar.vertical.policy: ScrollBar.AsNeeded

        ColumnLayout {
            id: stack
            width: scroll.contentWidth
            spacing: Theme.space3

            Loader {
                objectName: "account.security.identitySlot"
                active: !page.verified
                visible: active
                Layout.fillWidth: true
                sourceComponent: SecurityIdentityForm { account: page.account }
            }

            Loader {
                objectName: "account.security.passwordSlot"
                active: page.verified
                visible: active
                Layout.fillWidth: true
                sourceComponent: SecurityPasswordSection { account: page.account }
            }

            Loader {
                objectName: "account.security.recoverySlot"
                active: page.verified
                visible: active
                Layout.fillWidth: true
                sourceComponent: SecurityRecoveryKeySection { account: page.account }
            }

            Loader {
                objectName: "account.security.deletionSlot"
                active: page.verified
                visible: active
                Layout.fillWidth: true
                sourceComponent: SecurityDeletionSection { account: page.account }
            }
        }
    }
}
