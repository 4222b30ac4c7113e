import QtQuick
import QtQuick.Layouts
import Murvale

// The review's one notice: tone icon, title, optional message and optional action button. Each
// change of the banner serial while it exists thickens the border for one 450 ms flash; a banner
// made fresh does not flash for the serial it starts with.
Item {
    id: banner

    property var view

    readonly property int tone: view ? view.bannerTone : 0
    readonly property string title: view ? Shown.line(view.bannerTitle) : ""
    readonly property string message: view ? Shown.block(view.bannerText) : ""
    readonly property string actionText: view ? view.bannerActionText : ""
    readonly property bool flashing: flash.highlighted
    readonly property color foreground: Theme.toneForegroundColor(tone)
    readonly property real textWidth: Math.max(0, width - 24 - 18 - 10 - (actionPlace.active ? actionPlace.width + 10 : 0))
    readonly property real minimumHeight: message === ""
                                          ? Math.max(titleText.implicitHeight + 24, 44)
                                          : Math.max(titleText.implicitHeight + messageText.implicitHeight + 34, 80)

    implicitHeight: minimumHeight

    // Counts the serial's changes after creation, so the serial a banner starts with is not one.
    FlashTimer { id: flash }
    Connections {
        target: banner.view
        function onBannerSerialChanged() { flash.serial += 1 }
    }

    Rectangle {
        id: card

        objectName: "review.info"
        anchors.fill: parent
        radius: Theme.radiusMedium
        color: Theme.toneBackgroundColors(banner.tone)
        border.width: banner.flashing ? 2 : 1
        border.color: banner.flashing ? banner.foreground
                                      : Qt.rgba(banner.foreground.r, banner.foreground.g, banner.foreground.b, 0.35)
        Behavior on border.width { NumberAnimation { duration: Theme.durationNormal } }
        Behavior on border.color { ColorAnimation { duration: Theme.durationNormal } }

        Accessible.role: Accessible.Grouping
        Accessible.name: banner.title + "：" + Shown.line(banner.message)

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            anchors.topMargin: 10
            anchors.bottomMargin: 12
            spacing: 10

            Item {
                Layout.preferredWidth: 18
                Layout.fillHeight: true

                LineIcon {
                    objectName: "icon"
                    y: Math.max(0, (parent.height - 18) / 2)
                    width: 18
                    height: 18
                    source: banner.tone === ToneKind.Success ? Icons.circleCheck
                          : banner.tone === ToneKind.Warning ? Icons.triangleAlert
                          : banner.tone === ToneKind.Danger ? Icons.circleAlert
                          : Icons.info
                    color: banner.foreground
                    Accessible.role: Accessible.Graphic
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                Layout.topMargin: 2
                Layout.bottomMargin: 2
                spacing: banner.message === "" ? 0 : 4

                Text {
                    id: titleText
                    objectName: "title"
                    Layout.fillWidth: true
                    width: banner.textWidth
                    text: banner.title
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSizeBody
                    font.weight: Theme.fontWeightSemibold
                    color: banner.foreground
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }

                Text {
                    id: messageText
                    objectName: "message"
                    Layout.fillWidth: true
                    width: banner.textWidth
                    visible: banner.message !== ""
                    text: banner.message
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 4
                    elide: Text.ElideRight
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSizeSmall
                    color: Theme.textSecondary
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }

            Loader {
                id: actionPlace
                objectName: "actionPlace"
                active: banner.actionText !== ""
                visible: active
                Layout.alignment: Qt.AlignVCenter
                Layout.minimumWidth: 28
                sourceComponent: ReviewActionButton {
                    accessibleId: "review.info.action"
                    caption: banner.actionText
                    implicitHeight: 28
                    paddingX: 8
                    minimumWidth: 28
                    captionHeight: 28
                    captionWeight: banner.tone === ToneKind.Danger ? Theme.fontWeightSemibold : Theme.fontWeightMedium
                    captionColor: banner.tone === ToneKind.Danger ? Theme.textOnSolid : Theme.text
                    normalColor: banner.tone === ToneKind.Danger ? Theme.dangerSolid : Theme.surface
                    hoverColor: banner.tone === ToneKind.Danger ? Theme.dangerHover : Theme.surfaceMuted
                    borderWidth: banner.tone === ToneKind.Danger ? 0 : 1
                    onActivated: banner.view.bannerAction()
                }
            }
        }
    }
}
