import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Murvale

// Page 7 of the account window. Before the identity check only the check's card; after it the
// three action cards (new encryption password, new recovery key, delete cloud data and account),
// 12 px apart with 8 px below the last, at the top of a page that scrolls as one. The secrets
// typed here live in root properties, so a card can come and go without losing them.
// What the user works with stays in view: the card of the control that takes the keyboard focus,
// and the whole deletion card once its second step opens (its final button lies below the fold of
// a window of the default height).
Item {
    id: page

    property Item account: null

    readonly property bool verified: account ? account.identityVerified : false
    readonly property bool deletionOpen: account ? account.deleteOpen : false
    readonly property Item focusedItem: Window.activeFocusItem
    // Set when the deletion step opens, cleared once the card, laid out anew, was shown.
    property bool revealDeletion: false

    // Scrolls the least that shows the card of `item` whole, or, when the card is taller than the
    // view, `item` itself (its top when that is taller too).
    function reveal(item) {
        const flick = scroll.contentItem
        if (!item || !flick || !inCards(item)) return
        let shown = item
        for (let i = item; i !== stack; i = i.parent)
            if (i.parent === stack && i.height <= flick.height) shown = i
        const r = shown.mapToItem(stack, 0, 0, shown.width, shown.height)
        const view = flick.height
        let y = flick.contentY
        if (r.y + r.height > y + view) y = r.y + r.height - view
        if (r.y < y) y = r.y
        flick.contentY = Math.max(0, Math.min(flick.contentHeight - view, y))
    }
    function revealDeletionCard() {
        if (!revealDeletion || !deletionSlot.item) return
        revealDeletion = false
        reveal(deletionSlot)
    }
    function inCards(item) {
        for (let i = item; i; i = i.parent)
            if (i === stack) return true
        return false
    }

    onDeletionOpenChanged: revealDeletion = deletionOpen
    onFocusedItemChanged: if (focusedItem && inCards(focusedItem)) Qt.callLater(reveal, focusedItem)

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
                id: deletionSlot
                objectName: "account.security.deletionSlot"
                active: page.verified
                visible: active
                Layout.fillWidth: true
                sourceComponent: SecurityDeletionSection { account: page.account }
                // The card grew by its second step: shown once the layout has settled.
                onHeightChanged: if (page.revealDeletion) Qt.callLater(page.revealDeletionCard)
            }
        }
    }
}
