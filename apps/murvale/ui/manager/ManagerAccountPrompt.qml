import QtQuick
import QtQuick.Layouts
import Murvale

// The account summary while the pointer rests on the account entry: who is signed in (or that
// nobody is), this device, the sync status, and where to click. Its bottom edge stays 56 px above
// the window's, so it grows upward as lines come and go. Purely informative: no input, no focus.
Item {
    id: card

    property var window
    readonly property bool signedIn: window.signedIn
    readonly property string titleText: signedIn ? Shown.line(window.accountEmail) : "未登录 · 仅本机"

    x: 12
    y: window.height - 12 - 40 - 4 - height
    width: 260
    height: lines.implicitHeight + 24

    SoftShadow {
        anchors.fill: parent
        radius: 12
        blur: 18
        offsetY: 6
        shadowColor: "#33000000"
    }

    Rectangle {
        objectName: "manager.account.card"
        anchors.fill: parent
        radius: 12
        color: Theme.dark ? "#1e2128" : "#ffffff"
        border.width: 1
        border.color: Theme.dark ? "#343a46" : "#dde1e7"
        Accessible.role: Accessible.Grouping
        Accessible.name: card.titleText

        ColumnLayout {
            id: lines
            x: 12
            y: 12
            width: 236
            spacing: 4
            Text {
                Layout.preferredWidth: 236
                text: card.titleText
                textFormat: Text.PlainText
                font.pixelSize: 13
                font.weight: Theme.fontWeightSemibold
                color: Theme.dark ? "#eef1f6" : "#151a22"
                elide: Text.ElideRight
                wrapMode: Text.NoWrap
                maximumLineCount: 1
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Loader {
                Layout.preferredWidth: 236
                active: card.signedIn && card.window.deviceName !== ""
                visible: active
                sourceComponent: Text {
                    width: 236
                    text: "设备：" + Shown.line(card.window.deviceName)
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: Theme.dark ? "#b4bcc9" : "#4a5463"
                    elide: Text.ElideRight
                    wrapMode: Text.NoWrap
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
            Loader {
                Layout.preferredWidth: 236
                active: card.signedIn
                visible: active
                sourceComponent: Text {
                    width: 236
                    // An empty status keeps its line (an empty Text is one line high).
                    text: Shown.line(card.window.syncStatusText)
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: Theme.toneForegroundColor(card.window.syncState)
                    elide: Text.ElideRight
                    wrapMode: Text.NoWrap
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
            Loader {
                Layout.preferredWidth: 236
                active: !card.signedIn
                visible: active
                sourceComponent: Text {
                    width: 236
                    text: "登录后可以把命令加密备份到云端。不登录也能照常使用。"
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: Theme.dark ? "#8a93a3" : "#6f7887"
                    wrapMode: Text.Wrap
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
            Text {
                text: "点击打开账户中心"
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: Theme.dark ? "#8a93a3" : "#6f7887"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }
}
