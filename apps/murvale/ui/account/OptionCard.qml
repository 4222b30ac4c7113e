import QtQuick
import QtQuick.Layouts
import Murvale

// A selectable choice of the restore page: a radio mark, a title, an optional description and an
// optional trailing badge on a rounded card. It keeps no selection of its own: the parent binds
// `selected` to a root property and acts on `clicked`. A click focuses the card, then chooses it;
// Tab reaches it, so do Up and Down from its neighbours; Space or Return chooses the focused card.
// Disabled: 42 %, inert.
Item {
    id: card

    property string title
    property string description
    property bool selected: false
    property string accessibleLabel: description === "" ? title : title + "，" + description
    // Text of the trailing badge (the source rows' platform); no badge while empty.
    property string badgeText
    property int badgeTone: ToneKind.Neutral

    signal clicked()

    readonly property bool hovered: pointer.pointerInside && enabled

    function choose() {
        if (enabled) clicked()
    }

    // Texts wrap, so the natural width asks for no more than a short line.
    implicitWidth: 52 + Math.min(360, textColumn.implicitWidth) + (badgeSlot.active ? 12 + badgeSlot.implicitWidth : 0)
    implicitHeight: Math.max(44, 8 + Math.max(16, textColumn.implicitHeight) + 8)
    Layout.minimumHeight: 44
    opacity: enabled ? 1 : 0.42
    activeFocusOnTab: enabled

    Accessible.role: Accessible.RadioButton
    Accessible.name: accessibleLabel
    Accessible.checkable: true
    Accessible.checked: selected
    Accessible.onPressAction: card.choose()

    readonly property bool optionCard: true

    // Up and Down move to the card above or below among the cards of the same list.
    Keys.onPressed: event => {
        if (KeyShim.isSpace(event.key) || KeyShim.isReturn(event.key)) {
            event.accepted = true
            card.choose()
        } else if (KeyShim.isDown(event.key) || KeyShim.isUp(event.key)) {
            const next = card.nextItemInFocusChain(KeyShim.isDown(event.key))
            event.accepted = next !== null && next.parent === card.parent && next.optionCard === true
            if (event.accepted) next.forceActiveFocus(Qt.TabFocusReason)
        } else {
            event.accepted = false
        }
    }

    Rectangle {
        id: surface
        objectName: "surface"
        anchors.fill: parent
        radius: 8
        border.width: 1
        border.color: card.activeFocus || card.selected ? Theme.accent : Theme.border
        color: card.selected ? Theme.accentSoft : card.hovered ? Theme.surfaceMuted : Theme.surface
        Behavior on color { ColorAnimation { duration: Theme.durationFast; easing.type: Easing.Linear } }
    }

    Rectangle {
        objectName: "mark"
        x: 12
        y: 8 + Math.max(0, (card.height - 16 - 16) / 2)
        width: 16
        height: 16
        radius: 8
        color: Theme.surface
        border.width: card.selected ? 5 : 1
        border.color: card.selected ? Theme.accent : Theme.borderStrong
    }

    Column {
        id: textColumn
        objectName: "texts"
        x: 12 + 16 + 12
        y: 8 + Math.max(0, (card.height - 16 - height) / 2)
        width: Math.max(0, card.width - 52 - (badgeSlot.active ? badgeSlot.width + 12 : 0))
        spacing: 2

        Text {
            objectName: "title"
            width: parent.width
            text: card.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSizeBody
            font.weight: Theme.fontWeightMedium
            color: Theme.text
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Loader {
            objectName: "descriptionSlot"
            active: card.description !== ""
            visible: active
            width: parent.width
            sourceComponent: Text {
                objectName: "description"
                text: card.description
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSizeSmall
                color: Theme.textMuted
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }

    Loader {
        id: badgeSlot
        objectName: "badgeSlot"
        active: card.badgeText !== ""
        visible: active
        x: card.width - 12 - width
        y: 8 + Math.max(0, (card.height - 16 - height) / 2)
        sourceComponent: RowBadge {
            objectName: "badge"
            text: card.badgeText
            tone: card.badgeTone
        }
    }

    PointerArea {
        id: pointer
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton
        pointerCursor: card.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: {
            card.forceActiveFocus(Qt.MouseFocusReason)
            card.choose()
        }
    }
}
