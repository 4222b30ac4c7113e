import QtQuick
import QtQuick.Layouts
import Murvale

// The header row of the account window, 34 px high: the back button (sub-pages only), the page
// title taking the room left, "正在处理…" while busy, and the signed-in bar on the unlock page and
// on the setup page outside a key regeneration. Every optional part is created when it appears and
// destroyed when it goes.
RowLayout {
    id: header

    property Item account: null

    readonly property bool backShown: account !== null && account.page > 3
    readonly property bool busyShown: account !== null && account.busy
    readonly property bool signedInShown: account !== null
                                          && ((account.page === 1 && !account.regeneratingKey) || account.page === 2)

    spacing: 8

    Loader {
        active: header.backShown
        visible: active
        Layout.minimumWidth: 64
        Layout.preferredWidth: item ? item.implicitWidth : 0
        Layout.preferredHeight: Theme.controlHeight
        Layout.alignment: Qt.AlignVCenter
        sourceComponent: AccountActionButton {
            text: "‹ 返回"
            style: "link"
            active: !header.account.busy
            accessibleId: "account.back"
            onClicked: header.account.goBackFromAccountPage()
        }
    }

    Text {
        objectName: "account.title"
        Layout.fillWidth: true
        Layout.preferredHeight: Theme.controlHeight
        text: header.account ? header.account.pageTitle : ""
        textFormat: Text.PlainText
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSizeTitle
        font.weight: Theme.fontWeightBold
        color: Theme.text
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    Loader {
        active: header.busyShown
        visible: active
        Layout.preferredHeight: Theme.controlHeight
        sourceComponent: Text {
            objectName: "account.busy"
            height: Theme.controlHeight
            text: "正在处理…"
            textFormat: Text.PlainText
            verticalAlignment: Text.AlignVCenter
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSizeBody
            color: Theme.textMuted
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    Loader {
        active: header.signedInShown
        visible: active
        Layout.preferredHeight: Theme.controlHeight
        Layout.preferredWidth: item ? item.implicitWidth : 0
        sourceComponent: AccountSignedInBar {
            account: header.account
        }
    }
}
