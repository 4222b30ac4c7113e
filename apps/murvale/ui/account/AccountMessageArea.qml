import QtQuick
import QtQuick.Controls
import Murvale

// The account window's message strip under the header: a box tinted by `messageKind` with the
// kind's icon, the title (wrapped, two lines at most), the detail when there is one, and a close
// button that asks the controller to dismiss it. The detail is often the cloud's own message: a few
// lines of it are shown, in a scrolling area when they are more than fit, so that the page's
// buttons always stay in the window. The window creates it while `messageTitle` is not empty.
// It does not depend on `busy`: a message can always be read and closed.
//
// Heights: with an empty detail at least 44 px (title + 24); with a detail at least 80 px
// (title + detail + 34).
Rectangle {
    id: area

    property Item account: null

    readonly property int kind: account ? account.messageKind : 1
    readonly property string title: account ? Shown.line(account.messageTitle) : ""
    readonly property string detail: account ? Shown.block(account.messageDetail) : ""
    // The detail's area grows up to this height, then scrolls.
    readonly property real detailMaxHeight: 96
    readonly property bool hasDetail: detail !== ""
    readonly property url kindIcon: kind === 2 ? Icons.circleCheck
                                  : kind === 3 ? Icons.triangleAlert
                                  : kind === 4 ? Icons.circleAlert : Icons.info
    readonly property color toneColor: Theme.toneForegroundColor(kind)

    objectName: "account.info"
    implicitHeight: hasDetail ? Math.max(titleText.height + detailLoader.height + 34, 80)
                              : Math.max(titleText.height + 24, 44)
    radius: 8
    color: Theme.toneBackgroundColors(kind)
    border.width: 1
    border.color: Qt.rgba(toneColor.r, toneColor.g, toneColor.b, 0.35)
    Behavior on border.color { ColorAnimation { duration: Theme.durationNormal } }

    Accessible.role: Accessible.Grouping
    Accessible.name: title + "：" + (account ? Shown.line(account.messageDetail) : "")

    LineIcon {
        objectName: "icon"
        x: 12
        y: 10 + Math.max(cell.height - 18, 0) / 2
        width: 18
        height: 18
        source: area.kindIcon
        color: area.toneColor
        Accessible.role: Accessible.Graphic
    }

    // Content row: 12 px left and right, 10 px top, 12 px bottom, 10 px between the cells.
    Item {
        id: cell
        x: 12 + 18 + 10
        y: 10
        width: area.width - x - 10 - close.width - 12
        height: area.height - 22

        Column {
            id: textColumn
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width
            topPadding: 2
            bottomPadding: 2
            spacing: area.hasDetail ? 4 : 0

            Text {
                id: titleText
                objectName: "title"
                width: textColumn.width
                text: area.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSizeBody
                font.weight: Theme.fontWeightSemibold
                color: area.toneColor
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            Loader {
                id: detailLoader
                active: area.hasDetail
                visible: active
                width: textColumn.width
                sourceComponent: Flickable {
                    id: detailArea
                    objectName: "detailArea"
                    width: textColumn.width
                    height: Math.min(detailText.implicitHeight, area.detailMaxHeight)
                    contentWidth: width
                    contentHeight: detailText.implicitHeight
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: ScrollBar {
                        objectName: "detailScrollBar"
                        policy: detailArea.contentHeight > detailArea.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
                    }
                    Text {
                        id: detailText
                        objectName: "detail"
                        width: detailArea.width
                        text: area.detail
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSizeSmall
                        color: Theme.textSecondary
                        Accessible.role: Accessible.StaticText
                        Accessible.name: Shown.line(area.account ? area.account.messageDetail : "")
                    }
                }
            }
        }
    }

    AccountActionButton {
        id: close
        x: area.width - 12 - width
        y: 10 + (cell.height - height) / 2
        width: implicitWidth
        style: "link"
        compact: true
        iconSource: Icons.x
        accessibleId: "account.info.close"
        accessibleName: "关闭提示"
        onClicked: area.account.dismissAccountError()
    }
}
