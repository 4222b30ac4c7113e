import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Murvale

// The About window: product, version, tagline and rights line, then a scrolling box with the
// third-party licence heading, the toolkit's credit and the notices file's name, and the toggle of
// the toolkit's credit panel. It keeps no state of the program's; the version and the toolkit's
// version are set once by its adapter (C++: AboutWindow in src/settings/about_window.h).
MurvaleWindow {
    id: root

    objectName: "about-window"
    title: "Murvale · 关于"
    visible: false
    minimumWidth: 420
    minimumHeight: 350
    width: 520
    height: 460

    property string versionText: ""
    property string toolkitVersion: ""
    property bool showToolkitCredits: true

    signal openToolkitSite()
    // The close button: the adapter hides the window and releases it on the next turn.
    signal closeRequested()

    function toggleToolkitCredits() {
        showToolkitCredits = !showToolkitCredits
    }

    onClosing: (close) => {
        close.accepted = false
        root.closeRequested()
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 16

        Text {
            objectName: "about.heading"
            Layout.fillWidth: true
            text: "关于 Murvale"
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSizeTitle
            font.weight: Theme.fontWeightBold
            color: Theme.text
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Text {
            objectName: "about.version"
            Layout.fillWidth: true
            text: "版本 " + Shown.line(root.versionText)
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSizeBody
            color: Theme.textSecondary
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Text {
            objectName: "about.tagline"
            Layout.fillWidth: true
            text: "一个热键，找到并启动你的每一条命令。\n© 2026 Murvale 开发者"
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSizeBody
            color: Theme.textSecondary
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        ScrollView {
            id: box
            objectName: "about.box"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 50
            contentWidth: availableWidth
            clip: true

            Rectangle {
                width: box.availableWidth
                implicitHeight: credits.implicitHeight + 32
                radius: Theme.radiusLarge
                color: Theme.surface
                border.width: 1
                border.color: Theme.border

                Column {
                    id: credits
                    x: 16
                    y: 16
                    width: parent.width - 32
                    spacing: 12

                    Text {
                        objectName: "about.licences"
                        width: credits.width
                        text: "第三方组件许可"
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSizeLarge
                        font.weight: Theme.fontWeightSemibold
                        color: Theme.text
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    Text {
                        objectName: "about.credit"
                        width: credits.width
                        text: "界面基于 Qt " + Shown.line(root.toolkitVersion) + " 构建，Qt 以 LGPL-3.0 许可提供。\n"
                              + "其他第三方组件及完整许可见随包 THIRD-PARTY-NOTICES.txt。"
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSizeSmall
                        color: Theme.textSecondary
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    Loader {
                        objectName: "toolkitPanelSlot"
                        width: Math.max(160, credits.width)
                        active: root.showToolkitCredits
                        visible: active
                        height: active ? 112 : 0
                        sourceComponent: AboutToolkitPanel {
                            objectName: "about.toolkit-panel"
                            width: Math.max(160, credits.width)
                            height: 112
                            toolkitVersion: root.toolkitVersion
                            onOpenSite: root.openToolkitSite()
                        }
                    }
                }
            }
        }

        SettingsButton {
            objectName: "about.toggle"
            Layout.fillWidth: true
            Layout.preferredHeight: 34
            accessibleId: "thanks.toggle-qt"
            text: root.showToolkitCredits ? "收起 Qt 信息" : "关于 Qt"
            onActivated: root.toggleToolkitCredits()
        }
    }
}
