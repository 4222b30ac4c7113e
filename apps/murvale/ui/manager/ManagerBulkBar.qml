import QtQuick
import QtQuick.Controls
import Murvale

// The batch actions over the ticked rows, 126 px high above the list.
Rectangle {
    id: bar

    property var window

    implicitHeight: 126
    radius: 8
    color: Theme.surface
    border.color: Theme.border

    Column {
        anchors.fill: parent
        anchors.margins: 8
        spacing: 6
        Text {
            text: "已选择 " + bar.window.selectedCount + " 条"
            font.pixelSize: 12
            color: Theme.textSecondary
        }
        Row {
            spacing: 6
            Button { objectName: "manager.bulk.select-all"; text: "全选"; enabled: !bar.window.busy; onClicked: bar.window.selectAll(true) }
            Button { objectName: "manager.bulk.clear"; text: "清除选择"; enabled: !bar.window.busy; onClicked: bar.window.selectAll(false) }
            Button { objectName: "manager.bulk.enable"; text: "启用"; enabled: !bar.window.busy && bar.window.selectedCount > 0; onClicked: bar.window.bulkSetEnabled(true) }
            Button { objectName: "manager.bulk.disable"; text: "停用"; enabled: !bar.window.busy && bar.window.selectedCount > 0; onClicked: bar.window.bulkSetEnabled(false) }
        }
        Row {
            spacing: 6
            TextField {
                objectName: "manager.bulk.category"
                width: 150
                placeholderText: "分类"
                text: bar.window.bulkCategory
                enabled: !bar.window.busy
                onTextEdited: bar.window.bulkCategory = text
            }
            Button { objectName: "manager.bulk.category-apply"; text: "设置分类"; enabled: !bar.window.busy && bar.window.selectedCount > 0; onClicked: bar.window.bulkSetCategory() }
            Button { objectName: "manager.bulk.export"; text: "导出"; enabled: !bar.window.busy && bar.window.selectedCount > 0; onClicked: bar.window.exportSelected() }
            Button { objectName: "manager.bulk.delete"; text: "删除"; enabled: !bar.window.busy && bar.window.selectedCount > 0; onClicked: bar.window.bulkDelete() }
        }
    }
}
