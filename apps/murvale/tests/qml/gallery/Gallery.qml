import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Murvale

// Every shared component once, with the texts the windows give them. Rendered offscreen in the
// light and the dark scheme by murvale_ui_gallery.
MurvaleWindow {
    id: gallery

    width: 1040
    height: 1150
    visible: true
    title: "Murvale 组件库"

    component SectionTitle: Text {
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSizeLarge
        font.weight: Theme.fontWeightSemibold
        color: Theme.text
    }

    component Card: Rectangle {
        default property alias content: inner.data
        Layout.fillWidth: true
        implicitHeight: inner.implicitHeight + 2 * Theme.space4
        radius: Theme.radiusLarge
        color: Theme.surface
        border.width: 1
        border.color: Theme.border

        ColumnLayout {
            id: inner
            x: Theme.space4
            y: Theme.space4
            width: parent.width - 2 * Theme.space4
            spacing: Theme.space3
        }
    }

    ColumnLayout {
        x: Theme.space6
        y: Theme.space5
        width: gallery.width - 2 * Theme.space6
        spacing: Theme.space4

        RowLayout {
            spacing: Theme.space3
            Text {
                text: "Murvale 组件库"
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSizeTitle
                font.weight: Theme.fontWeightBold
                color: Theme.text
            }
            RowBadge { text: Theme.dark ? "深色" : "浅色"; tone: ToneKind.Accent }
            SecondaryText { text: "每个窗口共用的颜色、图标、字体和小部件" }
        }

        RowLayout {
            spacing: Theme.space4
            Layout.fillWidth: true

            Card {
                Layout.preferredWidth: 1
                SectionTitle { text: "状态徽标" }
                Flow {
                    Layout.fillWidth: true
                    spacing: Theme.space2
                    RowBadge { text: "本机"; tone: ToneKind.Neutral }
                    RowBadge { text: "需要注意"; tone: ToneKind.Info }
                    RowBadge { text: "可导入"; tone: ToneKind.Success }
                    RowBadge { text: "冲突"; tone: ToneKind.Warning }
                    RowBadge { text: "已阻止"; tone: ToneKind.Danger }
                    RowBadge { text: "已编辑"; tone: ToneKind.Accent }
                }
                Flow {
                    Layout.fillWidth: true
                    spacing: Theme.space2
                    RowBadge { text: "已停用"; tone: ToneKind.Neutral; showIcon: true }
                    RowBadge { text: "已同步"; tone: ToneKind.Info; showIcon: true }
                    RowBadge { text: "已保存"; tone: ToneKind.Success; showIcon: true }
                    RowBadge { text: "未保存"; tone: ToneKind.Warning; showIcon: true }
                    RowBadge { text: "启动失败"; tone: ToneKind.Danger; showIcon: true }
                    RowBadge { text: "当前"; tone: ToneKind.Accent; showIcon: true }
                }
                SectionTitle { text: "步骤" }
                StepBar { stepLabels: ["选来源", "选版本", "选方式"]; currentStep: 1 }
                StepBar { stepLabels: ["设备名称", "加密密码", "恢复密钥"]; currentStep: 0 }
            }

            Card {
                Layout.preferredWidth: 1
                SectionTitle { text: "按键提示" }
                Row {
                    spacing: Theme.space2
                    KeyCap { text: "↑↓" }
                    KeyCap { text: "Enter" }
                    KeyCap { text: "Esc" }
                    KeyCap { text: "Ctrl+K" }
                    KeyCap { text: "Ctrl+S" }
                    KeyCap { text: "Alt+R" }
                }
                SectionTitle { text: "分段选择" }
                SegmentedControl {
                    model: ["合并到现有命令", "替换全部命令"]
                    currentIndex: 0
                    idPrefix: "review.mode"
                }
                SegmentedControl {
                    implicitWidth: 300
                    model: ["跟随系统", "浅色", "深色"]
                    currentIndex: Theme.dark ? 2 : 1
                    idPrefix: "settings.theme"
                }
            }
        }

        Card {
            SectionTitle { text: "列表筛选" }
            Row {
                spacing: Theme.space2
                FilterChip { id: allChip; label: "全部"; count: 128; tone: ToneKind.Neutral; checked: true; accessibleId: "review.filter.all" }
                FilterChip { label: "可导入"; count: 96; tone: ToneKind.Success; accessibleId: "review.filter.ready" }
                FilterChip { label: "冲突"; count: 24; tone: ToneKind.Warning; checked: true; accessibleId: "review.filter.conflict" }
                FilterChip { id: blockedChip; label: "已阻止"; count: 8; tone: ToneKind.Danger; checked: true; accessibleId: "review.filter.blocked" }
                FilterChip { label: "已阻止"; count: 0; tone: ToneKind.Danger; accessibleId: "gallery.unchecked" }
            }
        }

        RowLayout {
            spacing: Theme.space4
            Layout.fillWidth: true

            Card {
                Layout.preferredWidth: 1
                SectionTitle { text: "等待与说明" }
                LoadingNotice { Layout.fillWidth: true; message: "正在读取设备…"; accessibleId: "account.devices.loading" }
                LoadingNotice { Layout.fillWidth: true; message: "正在读取历史版本…"; compact: true }
                SecondaryText {
                    Layout.fillWidth: true
                    text: "恢复密钥只显示这一次；请抄写下来并妥善保存。"
                    wrapMode: Text.WordWrap
                }
            }

            Card {
                Layout.preferredWidth: 1
                SectionTitle { text: "启动器搜索框" }
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: Theme.controlHeightLarge
                    radius: Theme.radiusLarge
                    color: Theme.surfaceMuted
                    border.width: 1
                    border.color: Theme.border
                    LineIcon {
                        x: Theme.space3; anchors.verticalCenter: parent.verticalCenter
                        width: 20; height: 20
                        source: Icons.search
                        color: Theme.textMuted
                    }
                    LauncherSearchInput {
                        x: 44; width: parent.width - 56; height: parent.height
                        placeholder: "输入别名、名称或拼音…"
                        accessibleLabel: "搜索命令"
                        fontSize: 18
                    }
                }
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: Theme.controlHeightLarge
                    radius: Theme.radiusLarge
                    color: Theme.surfaceMuted
                    border.width: 1
                    border.color: Theme.accentBorder
                    LineIcon {
                        x: Theme.space3; anchors.verticalCenter: parent.verticalCenter
                        width: 20; height: 20
                        source: Icons.search
                        color: Theme.accent
                    }
                    LauncherSearchInput {
                        id: filledInput
                        x: 44; width: parent.width - 56; height: parent.height
                        placeholder: "输入别名、名称或拼音…"
                        query: "jsb 记事本"
                        fontSize: 18
                        Component.onCompleted: textInput.select(4, 7)
                    }
                }
            }
        }

        Card {
            SectionTitle { text: "列表行部件" }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 56
                radius: Theme.radiusMedium
                color: Theme.accentSoft
                border.width: 1
                border.color: Theme.accentBorder

                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: Theme.space3
                    anchors.rightMargin: Theme.space3
                    spacing: Theme.space3

                    LineIcon { width: 20; height: 20; source: Icons.file; color: Theme.textSecondary }
                    Text {
                        text: "记事本"
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSizeBody
                        font.weight: Theme.fontWeightSemibold
                        color: Theme.text
                    }
                    EditedBadgeCell { Layout.fillHeight: true }
                    SecondaryText { text: "C:\\Windows\\notepad.exe"; Layout.fillWidth: true }
                    RowBadge { text: "冲突"; tone: ToneKind.Warning }
                    ResolutionChoice {
                        Layout.fillHeight: true
                        model: ["新增", "跳过", "覆盖现有", "保留两者"]
                        currentIndex: 2
                        accessibleId: "review.row.0.resolution"
                        rowLabel: "记事本"
                    }
                    RowEditButton { id: editButton; Layout.fillHeight: true; accessibleId: "review.row.0.edit" }
                    MoreActionsButton { accessibleId: "launcher.row.0.more" }
                }
            }
        }

        RowLayout {
            spacing: Theme.space4
            Layout.fillWidth: true

            Card {
                Layout.preferredWidth: 1
                SectionTitle { text: "标准控件" }
                TextField { Layout.fillWidth: true; placeholderText: "别名，例如 notepad" }
                RowLayout {
                    spacing: Theme.space4
                    CheckBox { text: "启用"; checked: true }
                    Switch { text: "开机启动"; checked: true }
                }
                ComboBox { Layout.fillWidth: true; model: ["打开（open）", "启动程序（program）"] }
            }

            Card {
                Layout.preferredWidth: 1.4
                SectionTitle { text: "图标" }
                GridLayout {
                    columns: 12
                    columnSpacing: Theme.space3
                    rowSpacing: Theme.space3
                    Repeater {
                        model: Icons.names
                        LineIcon {
                            required property string modelData
                            required property int index
                            Layout.preferredWidth: 20
                            Layout.preferredHeight: 20
                            source: Icons.byName(modelData)
                            color: Theme.toneForegroundColor(index % 6)
                        }
                    }
                }
            }
        }
    }

    Component.onCompleted: {
        // The edit menu of the search field, drawn by the toolkit in the window's palette; opened
        // in the free space below the cards so that it hides nothing.
        const spot = filledInput.mapFromItem(gallery.contentItem, gallery.width - 260, 945)
        filledInput.openContextMenu(spot.x, spot.y)
        // Shows the keyboard focus ring as Tab would.
        blockedChip.forceActiveFocus(Qt.TabFocusReason)
    }
}
