import QtQuick
import Murvale

// The "已编辑" mark of an import review row whose command the user changed.
Item {
    id: cell

    // False while the row is out of view or pooled: the badge is no part of the accessibility tree.
    property bool inAccessibleTree: true

    implicitWidth: badge.implicitWidth
    implicitHeight: 56

    RowBadge {
        id: badge
        width: cell.width
        y: Math.max(cell.height - 22, 0) / 2
        text: "已编辑"
        tone: ToneKind.Accent
        inAccessibleTree: cell.inAccessibleTree
    }
}
