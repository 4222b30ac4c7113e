import QtQuick
import Murvale

// The info notice: the controller's notice in its tone, or, while there is none, the reminder of
// unsaved edits with "立即保存". Which action runs is decided when the button is activated.
NoticeCard {
    id: info

    property var window
    readonly property bool reminder: window.noticeTitle === ""
    // A name as the manager's messages quote it, so that a long name never pushes the list and
    // the form away.
    readonly property string draftName: Shown.quoted(window.draftTitle !== "" ? window.draftTitle
                                                     : window.draftAlias !== "" ? window.draftAlias : "新建命令")
    readonly property string actionText: reminder ? "立即保存" : window.noticeActionText

    faceId: "manager.info"
    minimumBandHeight: 76
    tone: reminder ? ToneKind.Warning : window.noticeKind
    headingText: reminder ? "「" + draftName + "」有未保存的修改" : window.noticeTitle
    messageText: reminder ? "保存后才会生效；切换命令或关闭窗口前会再提醒你。" : window.noticeMessage
    serial: window.noticeSerial

    Loader {
        active: info.actionText !== ""
        height: parent ? parent.height : 28
        sourceComponent: NoticeButton {
            objectName: "manager.info.action"
            height: parent ? parent.height : 28
            labelText: info.actionText
            readonly property bool danger: info.tone === ToneKind.Danger
            faceColor: danger ? Theme.dangerSolid : Theme.surface
            hoverColor: danger ? Theme.dangerHover : Theme.surfaceMuted
            labelColor: danger ? "#ffffff" : Theme.text
            labelWeight: danger ? Theme.fontWeightSemibold : Theme.fontWeightMedium
            faceBorderWidth: danger ? 0 : 1
            onClicked: info.window.noticeCardAction()
        }
    }
}
