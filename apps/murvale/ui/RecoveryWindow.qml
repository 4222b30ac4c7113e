import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Murvale

// The startup recovery window: shown alone when murvale.db exists but cannot be opened. A heading,
// the three steps, a scroll area with the damage card and the backup card, the confirmation, the
// status line and the keep / restore buttons. It holds no logic beyond its bindings: the
// controller (C++: RecoveryWindow in src/recovery/recovery_window.h) writes the properties and
// handles the signals; only the backup path input and the check box write back (sourcePath,
// confirmed).
MurvaleWindow {
    id: root

    objectName: "recovery-window"
    title: "Murvale · 启动恢复"
    visible: false
    width: 760
    height: 720
    minimumWidth: 640
    minimumHeight: 560

    // ---- written by the controller --------------------------------------------------------
    property string sourcePath: ""
    property bool confirmed: false
    property bool busy: false
    property bool cancellable: false
    property bool checkPassed: false
    property string checkState: "尚未检查"
    property string detailText: ""
    property string damagedPath: ""
    property string damageReason: ""
    property string statusText: ""

    signal pickBackup()
    signal checkBackup()
    signal restoreBackup()
    signal keepAndExit()
    // A user edit of the backup path (typing, pasting, an accessibility set-value); writes of
    // sourcePath by the controller stay quiet.
    signal sourcePathEdited()

    // ---- derived ---------------------------------------------------------------------------
    readonly property bool pickEnabled: !busy
    readonly property bool checkEnabled: !busy && sourcePath !== ""
    readonly property bool keepEnabled: !busy || cancellable
    readonly property bool restoreEnabled: checkPassed && confirmed && !busy
    readonly property bool confirmEnabled: checkPassed && !busy
    readonly property string keepLabel: cancellable ? "停止等待并退出" : "保留现状并退出"
    readonly property string restoreLabel: busy ? "正在处理…" : "恢复命令库"
    readonly property int step1Tone: sourcePath === "" ? ToneKind.Accent : ToneKind.Success
    readonly property int step2Tone: checkPassed ? ToneKind.Success : sourcePath === "" ? ToneKind.Neutral : ToneKind.Accent
    readonly property int step3Tone: checkPassed ? ToneKind.Accent : ToneKind.Neutral
    readonly property int checkStateTone: checkPassed ? ToneKind.Success
                                        : checkState === "检查未通过" ? ToneKind.Danger : ToneKind.Neutral
    // Exposed for tests: the info box's height rule.
    readonly property real infoBoxHeight: infoBox.height

    onConfirmedChanged: if (confirmCheck.checked !== confirmed) confirmCheck.checked = confirmed

    component CardBox: Rectangle {
        color: Theme.surface
        border.width: 1
        border.color: Theme.border
        radius: Theme.radiusLarge
    }

    ColumnLayout {
        id: rootColumn
        anchors.fill: parent
        anchors.margins: Theme.space5
        spacing: Theme.space3

        Text {
            objectName: "recovery.heading"
            Layout.fillWidth: true
            text: "启动恢复"
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSizeTitle
            font.weight: Theme.fontWeightBold
            color: Theme.text
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        RowLayout {
            objectName: "recovery.steps"
            Layout.fillWidth: true
            spacing: Theme.space2

            RowBadge { objectName: "recovery.step1"; text: "1 选择备份"; tone: root.step1Tone; Layout.alignment: Qt.AlignVCenter }
            Text {
                text: "→"; color: Theme.textMuted; font.family: Theme.fontFamily; Layout.alignment: Qt.AlignVCenter
                textFormat: Text.PlainText
                Accessible.role: Accessible.StaticText; Accessible.name: text
            }
            RowBadge { objectName: "recovery.step2"; text: "2 检查"; tone: root.step2Tone; Layout.alignment: Qt.AlignVCenter }
            Text {
                text: "→"; color: Theme.textMuted; font.family: Theme.fontFamily; Layout.alignment: Qt.AlignVCenter
                textFormat: Text.PlainText
                Accessible.role: Accessible.StaticText; Accessible.name: text
            }
            RowBadge { objectName: "recovery.step3"; text: "3 恢复"; tone: root.step3Tone; Layout.alignment: Qt.AlignVCenter }
            Item { Layout.fillWidth: true }
        }

        ScrollView {
            id: scroll
            objectName: "recovery.scroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 50
            Layout.minimumWidth: 50
            contentWidth: availableWidth
            clip: true
            // The backup path input inside starts with the keyboard.
            focus: true

            ColumnLayout {
                id: cards
                width: scroll.availableWidth
                spacing: Theme.space3

                CardBox {
                    objectName: "recovery.damage-card"
                    Layout.fillWidth: true
                    implicitHeight: damageColumn.implicitHeight + 2 * Theme.space4

                    ColumnLayout {
                        id: damageColumn
                        x: Theme.space4
                        y: Theme.space4
                        width: parent.width - 2 * Theme.space4
                        spacing: Theme.space3

                        Rectangle {
                            id: infoBox
                            objectName: "recovery.info"
                            Layout.fillWidth: true
                            readonly property real textWidth: width - 12 - 18 - 10 - 12
                            Layout.preferredHeight: root.damageReason === ""
                                ? Math.max(44, infoHeading.implicitHeight + 24)
                                : Math.max(80, infoHeading.implicitHeight + reasonText.implicitHeight + 34)
                            radius: Theme.radiusMedium
                            color: Theme.dangerSoft
                            border.width: 1
                            border.color: Qt.rgba(Theme.danger.r, Theme.danger.g, Theme.danger.b, 0.35)
                            Behavior on border.color { ColorAnimation { duration: Theme.durationNormal; easing.type: Easing.Linear } }
                            Accessible.role: Accessible.Grouping
                            Accessible.name: "Murvale 的命令库无法打开：" + Shown.line(root.damageReason)

                            Item {
                                x: 12
                                y: 10
                                width: 18
                                height: infoBox.height - 22
                                LineIcon {
                                    objectName: "recovery.info-icon"
                                    width: 18
                                    height: 18
                                    y: Math.max(0, (parent.height - 18) / 2)
                                    source: Icons.circleAlert
                                    color: Theme.danger
                                    Accessible.role: Accessible.Graphic
                                }
                            }

                            Column {
                                id: infoText
                                x: 12 + 18 + 10
                                width: infoBox.textWidth
                                y: 10 + Math.max(0, (infoBox.height - 22 - height) / 2)
                                topPadding: 2
                                bottomPadding: 2
                                spacing: root.damageReason === "" ? 0 : 4

                                Text {
                                    id: infoHeading
                                    objectName: "recovery.info-heading"
                                    width: parent.width
                                    text: "Murvale 的命令库无法打开"
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                    font.family: Theme.fontFamily
                                    font.pixelSize: Theme.fontSizeBody
                                    font.weight: Theme.fontWeightSemibold
                                    color: Theme.danger
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: text
                                }
                                Item {
                                    objectName: "recovery.reason-wrap"
                                    width: parent.width
                                    height: root.damageReason === "" ? 0 : reasonText.implicitHeight
                                    clip: true
                                    Text {
                                        id: reasonText
                                        objectName: "recovery.reason"
                                        width: parent.width
                                        text: Shown.block(root.damageReason)
                                        textFormat: Text.PlainText
                                        wrapMode: Text.Wrap
                                        font.family: Theme.fontFamily
                                        font.pixelSize: Theme.fontSizeSmall
                                        color: Theme.textSecondary
                                        Accessible.role: Accessible.StaticText
                                        Accessible.name: text
                                        Accessible.ignored: root.damageReason === ""
                                    }
                                }
                            }
                        }

                        Text {
                            objectName: "recovery.explanation"
                            Layout.fillWidth: true
                            text: "当前命令库保持原位，尚未执行替换。选择备份后先检查，确认后才会恢复。"
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontSizeBody
                            color: Theme.textSecondary
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }

                        TextField {
                            id: damagedInput
                            objectName: "recovery.damaged"
                            Layout.fillWidth: true
                            Layout.minimumWidth: 160
                            Layout.minimumHeight: 32
                            readOnly: true
                            selectByMouse: true
                            text: root.damagedPath
                            Accessible.readOnly: true
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontSizeBody
                            Accessible.name: "当前命令库路径"
                        }
                    }
                }

                CardBox {
                    objectName: "recovery.backup-card"
                    Layout.fillWidth: true
                    implicitHeight: backupColumn.implicitHeight + 2 * Theme.space4

                    ColumnLayout {
                        id: backupColumn
                        x: Theme.space4
                        y: Theme.space4
                        width: parent.width - 2 * Theme.space4
                        spacing: Theme.space3

                        Loader {
                            objectName: "recovery.caption-slot"
                            Layout.fillWidth: true
                            active: true
                            sourceComponent: Text {
                                objectName: "recovery.caption"
                                text: "备份文件"
                                textFormat: Text.PlainText
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.fontSizeLarge
                                font.weight: Theme.fontWeightSemibold
                                color: Theme.text
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                            }
                        }

                        TextField {
                            id: sourceInput
                            objectName: "recovery.source"
                            // Where the user starts: typing or pasting the backup's path.
                            focus: true
                            Layout.fillWidth: true
                            Layout.minimumWidth: 160
                            Layout.minimumHeight: 32
                            enabled: !root.busy
                            selectByMouse: true
                            placeholderText: "选择 Murvale .db / .sqlite 备份"
                            text: root.sourcePath
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontSizeBody
                            Accessible.name: "备份文件路径"
                            onTextChanged: {
                                if (text === root.sourcePath) return
                                root.sourcePath = text
                                root.sourcePathEdited()
                            }
                        }

                        RowLayout {
                            objectName: "recovery.actions"
                            Layout.fillWidth: true
                            spacing: Theme.space2

                            RecoveryButton {
                                objectName: "recovery.pick"
                                Layout.preferredWidth: implicitWidth
                                Layout.minimumWidth: 64
                                Layout.preferredHeight: Theme.controlHeight
                                label: "选择备份文件"
                                icon: Icons.folderOpen
                                style: "outline"
                                enabled: root.pickEnabled
                                onClicked: root.pickBackup()
                            }
                            RecoveryButton {
                                objectName: "recovery.preview"
                                Layout.preferredWidth: implicitWidth
                                Layout.minimumWidth: 64
                                Layout.preferredHeight: Theme.controlHeight
                                label: "检查备份"
                                icon: Icons.search
                                style: "outline"
                                enabled: root.checkEnabled
                                onClicked: root.checkBackup()
                            }
                            Item {
                                Layout.fillWidth: true
                                Layout.preferredHeight: 22
                                Layout.alignment: Qt.AlignVCenter
                                RowBadge {
                                    objectName: "recovery.check-state"
                                    width: parent.width
                                    text: root.checkState
                                    tone: root.checkStateTone
                                }
                            }
                        }

                        Text {
                            objectName: "recovery.detail"
                            Layout.fillWidth: true
                            text: Shown.block(root.detailText)
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontSizeSmall
                            color: Theme.textSecondary
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                    }
                }
            }
        }

        CheckBox {
            id: confirmCheck
            objectName: "recovery.confirm-check"
            Layout.fillWidth: true
            Layout.minimumHeight: 18
            text: "我确认用这个备份替换当前命令库（当前库会先保存一份）"
            enabled: root.confirmEnabled
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSizeBody
            Accessible.name: text
            onToggled: if (root.confirmed !== checked) root.confirmed = checked
        }

        Text {
            objectName: "recovery.status"
            Layout.fillWidth: true
            text: Shown.block(root.statusText)
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSizeSmall
            color: Theme.textSecondary
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        RowLayout {
            objectName: "recovery.bottom"
            Layout.fillWidth: true
            Layout.preferredHeight: Theme.controlHeight
            spacing: Theme.space3

            Item { Layout.fillWidth: true }
            RecoveryButton {
                objectName: "recovery.keep"
                Layout.preferredWidth: implicitWidth
                Layout.minimumWidth: 64
                Layout.preferredHeight: Theme.controlHeight
                label: root.keepLabel
                style: "plain"
                enabled: root.keepEnabled
                onClicked: root.keepAndExit()
            }
            RecoveryButton {
                objectName: "recovery.restore"
                Layout.preferredWidth: implicitWidth
                Layout.minimumWidth: 64
                Layout.preferredHeight: Theme.controlHeight
                label: root.restoreLabel
                icon: Icons.rotateCcw
                style: "destructive"
                enabled: root.restoreEnabled
                onClicked: root.restoreBackup()
            }
        }
    }
}
