import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Murvale

// The desktop integration window: three entry cards (sign-in start, menu entry, Send To), the
// add-commands card and the footer with done and apply; on a first run it is the welcome page.
// The controller talks to it only through the properties and signals below (C++: IntegrationWindow
// in src/integration/integration_window.h). The buttons raise their signal only while `busy` is
// false; the switches write their entry's enabled property when the user toggles them, and a
// write by the controller moves the switch without raising anything.
MurvaleWindow {
    id: root

    objectName: "integration-window"
    title: "Murvale · Windows 集成与应用发现"
    visible: false
    minimumWidth: 540
    minimumHeight: 480
    width: 680
    height: 740

    // ---- written by the controller and the jobs ---------------------------------------------
    property bool busy: false
    property bool welcomeMode: false
    property string statusMessage: ""
    property bool startupEnabled: false
    property bool startMenuEnabled: false
    property bool sendtoEnabled: false
    property bool startupManageable: true
    property bool startMenuManageable: true
    property bool sendtoManageable: true
    property string startupStatus: ""
    property string startMenuStatus: ""
    property string sendtoStatus: ""
    // The redraw counter is MurvaleWindow's repaintTick.

    // ---- bound texts --------------------------------------------------------------------------
    readonly property string headingText: welcomeMode ? "欢迎使用 Murvale" : "Windows 集成与应用发现"
    readonly property string introText: welcomeMode
        ? "下面功能全部可选，默认不会修改 Windows。你可以现在启用，也可以稍后从设置重新进入。"
        : "这些集成仅对当前用户生效。关闭时只删除 Murvale 自己创建且能验证归属的项目。"
    readonly property string doneText: welcomeMode ? "稍后再说" : "关闭"
    readonly property string applyText: busy ? "正在处理…" : "应用"

    signal integrationApply()
    signal integrationDiscover()
    signal integrationDiscoverFolder()
    signal integrationDone()
    signal integrationImport()
    signal integrationSystemCommands()

    // Keeps the item that takes the keyboard focus inside the visible part of the cards.
    function revealInScroll(item) {
        const flick = scroll.contentItem
        if (!item || !flick) return
        const top = item.mapToItem(flick.contentItem, 0, 0).y
        const bottom = top + item.height
        if (top < flick.contentY) flick.contentY = Math.max(0, top - 8)
        else if (bottom > flick.contentY + flick.height)
            flick.contentY = Math.min(Math.max(0, flick.contentHeight - flick.height), bottom - flick.height + 8)
    }

    ColumnLayout {
        id: column
        objectName: "windowColumn"
        anchors.fill: parent
        anchors.margins: Theme.space5
        spacing: Theme.space3

        Text {
            objectName: "heading"
            Layout.fillWidth: true
            text: root.headingText
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSizeTitle
            font.weight: Theme.fontWeightBold
            color: Theme.text
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Text {
            objectName: "intro"
            Layout.fillWidth: true
            text: root.introText
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSizeBody
            color: Theme.textSecondary
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        ScrollView {
            id: scroll
            objectName: "contentScroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 50
            Layout.minimumWidth: 50
            clip: true
            contentWidth: Math.max(availableWidth, cards.implicitWidth)
            contentHeight: cards.implicitHeight

            ColumnLayout {
                id: cards
                objectName: "cardColumn"
                width: scroll.contentWidth
                spacing: Theme.space3

                IntegrationEntryCard {
                    id: startupCard
                    objectName: "startupCard"
                    Layout.fillWidth: true
                    title: "开机启动"
                    description: "登录 Windows 后自动启动 Murvale，隐藏到托盘。"
                    status: root.startupStatus
                    manageable: root.startupManageable
                    on: root.startupEnabled
                    busy: root.busy
                    switchLabel: "开机启动"
                    switchId: "integration.startup"
                    onToggledByUser: (on) => root.startupEnabled = on
                    onFocusTaken: root.revealInScroll(startupCard)
                }

                IntegrationEntryCard {
                    id: startMenuCard
                    objectName: "startMenuCard"
                    Layout.fillWidth: true
                    title: "开始菜单"
                    description: "在当前用户的开始菜单中添加 Murvale 快捷方式。"
                    status: root.startMenuStatus
                    manageable: root.startMenuManageable
                    on: root.startMenuEnabled
                    busy: root.busy
                    switchLabel: "开始菜单快捷方式"
                    switchId: "integration.start-menu"
                    onToggledByUser: (on) => root.startMenuEnabled = on
                    onFocusTaken: root.revealInScroll(startMenuCard)
                }

                IntegrationEntryCard {
                    id: sendtoCard
                    objectName: "sendtoCard"
                    Layout.fillWidth: true
                    title: "发送到 Murvale"
                    description: "在 Windows“发送到”中添加「Murvale - 添加到命令」。"
                    status: root.sendtoStatus
                    manageable: root.sendtoManageable
                    on: root.sendtoEnabled
                    busy: root.busy
                    switchLabel: "发送到 Murvale"
                    switchId: "integration.sendto"
                    onToggledByUser: (on) => root.sendtoEnabled = on
                    onFocusTaken: root.revealInScroll(sendtoCard)
                }

                IntegrationCard {
                    id: addCard
                    objectName: "addCommandsCard"
                    Layout.fillWidth: true
                    title: "添加命令"
                    description: "先检查再添加，不会执行程序，也不会自动写入命令库。"

                    RowLayout {
                        objectName: "buttonRow1"
                        Layout.fillWidth: true
                        spacing: Theme.space2

                        IntegrationActionButton {
                            id: discoverButton
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            Layout.minimumWidth: 64
                            accessibleId: "integration.discover"
                            text: "从开始菜单添加应用…"
                            iconSource: Icons.sparkles
                            busy: root.busy
                            onActivated: root.integrationDiscover()
                            onFocusTaken: root.revealInScroll(discoverButton)
                        }
                        IntegrationActionButton {
                            id: discoverFolderButton
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            Layout.minimumWidth: 64
                            accessibleId: "integration.discover-folder"
                            text: "从文件夹发掘程序…"
                            iconSource: Icons.folderOpen
                            busy: root.busy
                            onActivated: root.integrationDiscoverFolder()
                            onFocusTaken: root.revealInScroll(discoverFolderButton)
                        }
                    }

                    RowLayout {
                        objectName: "buttonRow2"
                        Layout.fillWidth: true
                        spacing: Theme.space2

                        IntegrationActionButton {
                            id: importButton
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            Layout.minimumWidth: 64
                            accessibleId: "integration.import"
                            text: "导入命令…"
                            iconSource: Icons.download
                            busy: root.busy
                            onActivated: root.integrationImport()
                            onFocusTaken: root.revealInScroll(importButton)
                        }
                        IntegrationActionButton {
                            id: systemCommandsButton
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            Layout.minimumWidth: 64
                            accessibleId: "integration.system-commands"
                            text: "添加系统常用命令…"
                            iconSource: Icons.squareTerminal
                            busy: root.busy
                            onActivated: root.integrationSystemCommands()
                            onFocusTaken: root.revealInScroll(systemCommandsButton)
                        }
                    }
                }
            }
        }

        Text {
            objectName: "statusLine"
            Layout.fillWidth: true
            text: Shown.block(root.statusMessage)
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

        RowLayout {
            objectName: "footerRow"
            Layout.fillWidth: true
            Layout.preferredHeight: Theme.controlHeight
            spacing: Theme.space3

            // The free space sits left of the pair.
            Item { Layout.fillWidth: true }

            IntegrationActionButton {
                Layout.minimumWidth: 64
                Layout.preferredWidth: implicitWidth
                kind: "done"
                accessibleId: "integration.done"
                text: root.doneText
                busy: root.busy
                onActivated: root.integrationDone()
            }
            IntegrationActionButton {
                Layout.minimumWidth: 64
                Layout.preferredWidth: implicitWidth
                kind: "apply"
                accessibleId: "integration.apply"
                text: root.applyText
                busy: root.busy
                onActivated: root.integrationApply()
            }
        }
    }
}
