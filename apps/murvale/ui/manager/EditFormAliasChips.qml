import QtQuick
import Murvale

// The extra aliases at a glance: one read-only chip per alias (or a short text while there are
// none), then the list's toggle and "添加". The row wraps, so sixteen chips stay within the pane
// and the row grows in height instead of pushing the card sideways.
Flow {
    id: row

    property var window
    readonly property int aliasCount: chips.count

    spacing: 4

    Repeater {
        id: chips
        model: row.window.draftExtraAliasesModel
        delegate: Item {
            required property int index
            required property string display
            objectName: "extraAliasChip"
            width: Math.min(badge.implicitWidth, row.width)
            height: 28
            RowBadge {
                id: badge
                y: 3
                width: parent.width
                tone: ToneKind.Accent
                text: parent.display
            }
        }
    }
    Loader {
        objectName: "extraAliasesEmptyText"
        active: chips.count === 0
        visible: active
        height: 28
        sourceComponent: Text {
            height: 28
            text: "暂未添加附加别名"
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: 12
            color: Theme.dark ? "#8a93a3" : "#6f7887"
            verticalAlignment: Text.AlignVCenter
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
    FormButton {
        objectName: "manager.edit.extra-aliases-toggle"
        compact: true
        label: row.window.extraAliasesExpanded ? "收起编辑" : "编辑"
        canAct: !row.window.busy
        onActivated: row.window.extraAliasesExpanded = !row.window.extraAliasesExpanded
    }
    FormButton {
        objectName: "manager.edit.extra-alias.add"
        compact: true
        label: "添加"
        icon: Icons.plus
        canAct: !row.window.busy && chips.count < 16
        onActivated: row.window.addExtraAlias()
    }
}
