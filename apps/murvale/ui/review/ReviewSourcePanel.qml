import QtQuick
import QtQuick.Layouts
import Murvale

// Which file the batch comes from, the button that picks another, and the import mode selector.
// Made afresh each time the window shows it; the selector follows the window's import mode both
// ways, so a new panel shows the current mode.
Item {
    id: panel

    property var view

    readonly property bool busy: view ? view.busy : false
    readonly property string fileName: view ? Shown.line(view.sourceFileName) : ""

    implicitHeight: Math.max(70, row.implicitHeight + 24)

    Rectangle {
        objectName: "review.source"
        anchors.fill: parent
        color: Theme.surface
        border.width: 1
        border.color: Theme.border
        radius: Theme.radiusLarge
    }

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 12
        spacing: 12

        LineIcon {
            objectName: "sourceIcon"
            Layout.preferredWidth: 24
            Layout.maximumWidth: 24
            Layout.preferredHeight: 24
            Layout.alignment: Qt.AlignVCenter
            source: Icons.file
            color: Theme.accent
            Accessible.role: Accessible.Graphic
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 4

            Text {
                objectName: "sourceTitle"
                Layout.fillWidth: true
                text: panel.fileName === "" ? "还没有选择文件" : panel.fileName
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSizeBody
                font.weight: Theme.fontWeightSemibold
                color: Theme.text
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            Text {
                objectName: "sourceDetail"
                Layout.fillWidth: true
                text: panel.view ? Shown.line(panel.view.sourceFileDetail) : ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSizeSmall
                color: Theme.textMuted
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        ReviewActionButton {
            objectName: "pickLayer"
            Layout.alignment: Qt.AlignVCenter
            Layout.minimumWidth: 64
            Layout.preferredHeight: 34
            accessibleId: "review.pick"
            caption: panel.fileName === "" ? "选择文件" : "换一个文件"
            iconSource: Icons.folderOpen
            iconColor: Theme.text
            active: !panel.busy
            normalColor: Theme.surface
            hoverColor: Theme.surfaceMuted
            borderWidth: 1
            onActivated: panel.view.chooseFile()
        }

        SegmentedControl {
            id: mode
            objectName: "review.mode"
            idPrefix: "review.mode"
            Layout.alignment: Qt.AlignVCenter
            Layout.preferredHeight: 34
            model: ["合并到现有命令", "替换全部命令"]
            currentIndex: panel.view ? panel.view.importMode : 0
            onSelected: (index) => {
                // The pick is written before the window reports it, so the handler reads it back.
                panel.view.importMode = index
                mode.currentIndex = Qt.binding(() => panel.view ? panel.view.importMode : 0)
                panel.view.modeChanged(index)
            }
        }
    }
}
