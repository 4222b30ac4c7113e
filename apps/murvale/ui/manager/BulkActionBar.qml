import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Murvale

// The batch actions, 376 x 126 above the list: the count with select-all and clear, enable and
// disable; the category field with its apply button; export and delete. It owns no data: every
// button is one root callback, the field is the root's bulk category. When the labels do not fit
// the 360 px rows (large counts, wide fonts), buttons shrink toward 64 px, their padding first and
// only then their labels, and the count in the badge elides last; nothing leaves the bar.
Rectangle {
    id: bar

    property var window
    readonly property bool busy: window.busy
    readonly property bool anySelected: window.selectedCount > 0
    readonly property string badgeText: "已选 " + window.selectedCount + " 条"

    objectName: "manager.bulk"
    width: 376
    height: 126
    implicitWidth: 376
    implicitHeight: 126
    radius: 8
    border.width: 0
    color: Theme.toneBackgroundColors(ToneKind.Accent)

    // The badge wants its whole text; squeezed, only its count is cut.
    TextMetrics { id: fullBadge; font.family: Theme.fontFamily; font.pixelSize: Theme.fontSizeCaption; font.weight: Theme.fontWeightSemibold; text: bar.badgeText }
    TextMetrics { id: badgeFrame; font: fullBadge.font; text: "已选  条" }
    TextMetrics { id: shortBadge; font: fullBadge.font; text: "已选 … 条" }
    TextMetrics {
        id: badgeCount
        font: fullBadge.font
        text: String(bar.window.selectedCount)
        elide: Text.ElideRight
        elideWidth: Math.max(0, badge.width - 16 - badgeFrame.advanceWidth)
    }

    ColumnLayout {
        x: 8; y: 8
        width: 360
        height: 110
        spacing: Theme.space1

        RowLayout {
            objectName: "manager.bulk.row1"
            Layout.preferredWidth: 360
            Layout.maximumWidth: 360
            Layout.preferredHeight: Theme.controlHeight
            spacing: Theme.space1
            Item {
                objectName: "manager.bulk.badge-cell"
                Layout.fillWidth: true
                Layout.fillHeight: true
                // The buttons give way first: the badge shrinks only below what four 64 px
                // buttons and the row's five gaps leave it.
                Layout.minimumWidth: Math.min(fullBadge.advanceWidth + 16, Math.max(shortBadge.advanceWidth + 16, 360 - 4 * 64 - 5 * 4))
                Layout.preferredWidth: fullBadge.advanceWidth + 16
                Layout.maximumWidth: fullBadge.advanceWidth + 16
                RowBadge {
                    id: badge
                    objectName: "manager.bulk.count"
                    width: parent.width
                    y: Math.max(0, (parent.height - 22) / 2)
                    tone: ToneKind.Accent
                    text: badge.width >= fullBadge.advanceWidth + 16 - 0.5 ? bar.badgeText
                        : "已选 " + (badgeCount.elidedText !== "" ? badgeCount.elidedText : "…") + " 条"
                    Accessible.name: bar.badgeText
                }
            }
            BulkBarButton {
                objectName: "manager.bulk.select-all"
                label: "全选"; labelColor: Theme.textSecondary
                allowed: !bar.busy && bar.window.rowCount > 0
                onClicked: bar.window.selectAll(true)
            }
            BulkBarButton {
                objectName: "manager.bulk.clear"
                label: "取消全选"; labelColor: Theme.textSecondary
                allowed: !bar.busy && bar.anySelected
                onClicked: bar.window.selectAll(false)
            }
            Item { Layout.fillWidth: true; Layout.minimumWidth: 0; Layout.preferredWidth: 0 }
            BulkBarButton {
                objectName: "manager.bulk.enable"
                label: "启用"; icon: Icons.check; look: "enable"
                allowed: !bar.busy && bar.anySelected
                onClicked: bar.window.bulkSetEnabled(true)
            }
            BulkBarButton {
                objectName: "manager.bulk.disable"
                label: "停用"
                allowed: !bar.busy && bar.anySelected
                onClicked: bar.window.bulkSetEnabled(false)
            }
        }

        RowLayout {
            objectName: "manager.bulk.row2"
            Layout.preferredWidth: 360
            Layout.maximumWidth: 360
            Layout.preferredHeight: Theme.controlHeight
            spacing: Theme.space1
            TextField {
                objectName: "manager.bulk.category"
                Layout.fillWidth: true
                Layout.minimumWidth: 160
                Layout.preferredHeight: Math.max(Theme.controlHeight, 32)
                placeholderText: "分类"
                text: bar.window.bulkCategory
                enabled: !bar.busy
                Accessible.name: "批量分类"
                // Enter applies nothing: only the apply button does.
                onTextEdited: bar.window.bulkCategory = text
            }
            BulkBarButton {
                objectName: "manager.bulk.category-apply"
                label: "设为此分类"
                allowed: !bar.busy && bar.anySelected
                onClicked: bar.window.bulkSetCategory()
            }
        }

        RowLayout {
            objectName: "manager.bulk.row3"
            Layout.preferredWidth: 360
            Layout.maximumWidth: 360
            Layout.preferredHeight: Theme.controlHeight
            spacing: Theme.space1
            BulkBarButton {
                objectName: "manager.bulk.export"
                label: "导出所选"; icon: Icons.upload
                allowed: !bar.busy && bar.anySelected
                onClicked: bar.window.exportSelected()
            }
            Item { Layout.fillWidth: true; Layout.minimumWidth: 0; Layout.preferredWidth: 0 }
            BulkBarButton {
                objectName: "manager.bulk.delete"
                label: "删除所选"; icon: Icons.trash2; look: "delete"
                allowed: !bar.busy && bar.anySelected
                onClicked: bar.window.bulkDelete()
            }
        }
    }
}
