import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Murvale

// Page 4 of the account window: bringing one cloud device's commands onto this computer in three
// steps (source device, version, how to restore). The step indicator, the other-platform notice
// and the footer stay put; the step's blocks scroll between them. The controller moves the steps
// and holds every choice in the root; only the step-2 cards write their two answers themselves.
Item {
    id: page

    property Item account: null

    readonly property bool busy: account ? account.busy : false
    readonly property int step: account ? account.restoreStep : 0
    readonly property string notice: account ? Shown.block(account.restoreSourceNote) : ""
    readonly property bool nextEnabled: {
        if (!account || busy) return false
        if (step === 0) return account.restoreSourceIndex >= 0
        if (step === 1) return account.restoreVersionIndex >= 0
        return true
    }
    readonly property string nextLabel: step === 2 ? "检查并恢复" : "下一步"

    implicitWidth: column.implicitWidth
    implicitHeight: column.implicitHeight

    // The focused card scrolls into view; one the wheel takes away gives the focus to the page,
    // whose Tab then goes on from the first card on screen.
    readonly property ListFocus keyFocus: ListFocus { view: scroll.contentItem; tabFromView: true }

    ColumnLayout {
        id: column
        anchors.fill: parent
        spacing: Theme.space3

        StepBar {
            objectName: "restoreSteps"
            stepLabels: ["选来源", "选版本", "选方式"]
            currentStep: page.step
        }

        Loader {
            objectName: "noticeSlot"
            Layout.fillWidth: true
            active: page.notice !== ""
            visible: active
            sourceComponent: Text {
                objectName: "notice"
                text: page.notice
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSizeSmall
                color: Theme.warning
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        ScrollView {
            id: scroll
            objectName: "restoreContent"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 50
            Layout.minimumWidth: 50
            // The page needs only the 50 px; it takes whatever height is left and scrolls.
            implicitWidth: 50
            implicitHeight: 50
            contentWidth: availableWidth
            clip: true

            ColumnLayout {
                id: content
                width: scroll.availableWidth
                spacing: Theme.space2

                Loader {
                    objectName: "sourceSlot"
                    Layout.fillWidth: true
                    active: page.step === 0
                    visible: active
                    sourceComponent: RestoreSourceStep { account: page.account }
                }

                Loader {
                    objectName: "versionSlot"
                    Layout.fillWidth: true
                    active: page.step === 1
                    visible: active
                    sourceComponent: RestoreVersionStep { account: page.account }
                }

                Loader {
                    objectName: "modeSlot"
                    Layout.fillWidth: true
                    active: page.step === 2
                    visible: active
                    sourceComponent: RestoreModeStep { account: page.account }
                }
            }
        }

        Row {
            objectName: "footer"
            Layout.alignment: Qt.AlignRight
            spacing: Theme.space2

            Loader {
                active: page.step > 0
                visible: active
                sourceComponent: AccountActionButton {
                    accessibleId: "account.restore.back"
                    style: "link"
                    text: "上一步"
                    active: !page.busy
                    onClicked: if (page.account) page.account.restoreStepBack()
                }
            }

            AccountActionButton {
                accessibleId: "account.restore.next"
                style: "primary"
                text: page.nextLabel
                active: page.nextEnabled
                onClicked: if (page.account) page.account.advanceRestore()
            }
        }
    }
}
