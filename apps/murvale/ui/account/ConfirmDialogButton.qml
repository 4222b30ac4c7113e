import QtQuick
import Murvale

// One of the confirmation's two buttons, from its list entry: 0 "取消" (plain), 2 the confirming
// button with `confirmButtonText` (danger for tone 4, else primary). It is never dimmed by `busy`.
// Tab never reaches it directly: the overlay moves the highlight (`confirmFocus`) and the
// highlighted button takes the keyboard focus. Activation hides the dialog first, then answers.
AccountActionButton {
    id: button

    property Item dialog: null
    property real kind: 0
    property int number: 0
    readonly property bool cancel: kind === 0
    readonly property bool selected: dialog !== null && dialog.shown && dialog.account.confirmFocus === number

    text: cancel ? "取消" : (dialog && dialog.account ? dialog.account.confirmButtonText : "")
    style: cancel ? "link" : (dialog && dialog.tone === 4 ? "danger" : "primary")
    active: true
    tabFocus: false
    accessibleId: cancel ? "account.confirm.cancel" : "account.confirm.ok"

    onSelectedChanged: if (selected) takeFocus()
    onClicked: {
        if (!dialog || !dialog.account || !dialog.shown) return
        if (cancel) dialog.account.confirmCancelled()
        else dialog.account.confirmAccepted()
    }
}
