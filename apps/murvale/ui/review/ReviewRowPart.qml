import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Murvale

// The body of one review list row: status marker, check box, title over alias · target, status
// badge, and while their conditions hold the "已编辑" badge, the handling choice box of a conflict
// and the edit button. It owns nothing: it shows its record and reports every action.
Item {
    id: part

    // The shared row record (primaryText, secondaryStart, secondaryEnd, statusText, id, rowStatus,
    // isEdited, canEdit, checked); the handling choice comes beside it.
    property var item: null
    property int choice: 0
    property string rowId
    property bool selected: false
    property int focusRequest: 0
    property real rowWidth: 0
    // False while the row is out of view or pooled: none of its parts is a Tab stop then.
    property bool tabStops: true
    // False while the row is pooled or off screen: none of its parts is in the accessibility tree.
    property bool inTree: true

    readonly property int rowHeight: 56
    readonly property var choices: ["新增", "跳过", "覆盖现有", "保留两者"]
    readonly property var record: binding.row
    readonly property int statusTone: [ToneKind.Success, ToneKind.Warning, ToneKind.Danger, ToneKind.Info][
        ((Number(record.rowStatus) % 4) + 4) % 4]
    readonly property bool hovered: pointer.pointerInside
    readonly property bool recordChecked: !!record.checked

    signal activated()
    signal moveSelection(int delta)
    signal checkToggled(bool checked)
    signal choicePicked(int index)
    signal editClicked()

    // Raised after the row took the focus for `request`.
    signal focusTaken(int request)

    // The last request already honoured (by this row or another): not taken again.
    property int focusServed: 0

    function takeFocusIfAsked() {
        if (focusRequest < 1 || focusRequest <= focusServed) return
        const request = focusRequest
        focusArea.forceActiveFocus(Qt.OtherFocusReason)
        focusTaken(request)
    }

    width: rowWidth
    height: rowHeight
    onFocusRequestChanged: takeFocusIfAsked()
    Component.onCompleted: takeFocusIfAsked()

    ReviewRowBinding { id: binding; source: part.item }

    Rectangle {
        id: frame

        objectName: part.rowId
        anchors.fill: parent
        radius: Theme.radiusMedium
        border.width: 1
        border.color: part.selected ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 128 / 255) : Theme.border
        color: part.selected ? Theme.accentSoft : part.hovered ? Theme.surfaceMuted : Theme.surface

        Accessible.role: Accessible.ListItem
        Accessible.name: part.record.primaryText + " " + part.record.statusText
        Accessible.ignored: !part.inTree
        Accessible.onPressAction: part.activated()
    }

    Item {
        id: focusArea
        objectName: part.rowId + ".focus"
        anchors.fill: parent
        // A focused row that leaves the view gives up the focus to the list (ListFocus).
        activeFocusOnTab: part.tabStops || focusArea.activeFocus

        Keys.onPressed: (event) => {
            if (event.key === Qt.Key_Down) {
                part.moveSelection(1)
            } else if (event.key === Qt.Key_Up) {
                part.moveSelection(-1)
            } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
                part.activated()
            } else {
                return
            }
            event.accepted = true
        }
    }

    PointerArea {
        id: pointer
        pointerCursor: Qt.ArrowCursor
        anchors.fill: parent
        onClicked: part.activated()
    }

    Rectangle {
        objectName: "statusMarker"
        x: 1
        y: 4
        width: 3
        height: 48
        radius: 6
        color: Theme.toneForegroundColor(part.statusTone)
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 8
        spacing: 8

        CheckBox {
            id: check
            objectName: part.rowId + ".check"
            Layout.alignment: Qt.AlignVCenter
            Layout.minimumHeight: 18
            padding: 0
            text: ""
            checked: part.recordChecked
            enabled: Number(part.record.rowStatus) !== 2
            focusPolicy: part.tabStops || activeFocus ? Qt.TabFocus : Qt.NoFocus
            Accessible.name: "选择 " + part.record.primaryText
            Accessible.ignored: !part.inTree
            Accessible.checkable: true
            Accessible.checked: checked
            onToggled: {
                part.checkToggled(checked)
                // The record is the truth: show it again until the model says otherwise.
                checked = Qt.binding(() => part.recordChecked)
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 4

            RowLayout {
                Layout.fillWidth: true
                spacing: 8

                Text {
                    id: titleText
                    objectName: "title"
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignVCenter
                    text: part.record.primaryText
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSizeBody
                    font.weight: Theme.fontWeightSemibold
                    color: Theme.text
                    verticalAlignment: Text.AlignVCenter
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Accessible.ignored: !part.inTree
                }

                Loader {
                    objectName: "editedPlace"
                    active: binding.editedCondition
                    visible: active
                    Layout.preferredHeight: 22
                    sourceComponent: EditedBadgeCell { inAccessibleTree: part.inTree }
                }
            }

            Text {
                objectName: "secondLine"
                Layout.fillWidth: true
                text: part.record.secondaryStart + " · " + part.record.secondaryEnd
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSizeSmall
                color: Theme.textMuted
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Accessible.ignored: !part.inTree
            }
        }

        RowBadge {
            objectName: "statusBadge"
            Layout.alignment: Qt.AlignVCenter
            Layout.preferredHeight: 22
            text: part.record.statusText
            tone: part.statusTone
            inAccessibleTree: part.inTree
        }

        Loader {
            objectName: "choicePlace"
            active: binding.statusCondition
            visible: active
            Layout.preferredWidth: 116
            Layout.minimumWidth: 116
            Layout.maximumWidth: 116
            Layout.fillHeight: true
            sourceComponent: ResolutionChoice {
                model: part.choices
                currentIndex: part.choice
                accessibleId: part.rowId + ".resolution"
                rowLabel: part.record.primaryText
                tabStop: part.tabStops
                inAccessibleTree: part.inTree
                onSelected: (index) => part.choicePicked(index)
            }
        }

        Loader {
            objectName: "editPlace"
            active: binding.editCondition
            visible: active
            Layout.fillHeight: true
            sourceComponent: RowEditButton {
                accessibleId: part.rowId + ".edit"
                tabStop: part.tabStops
                inAccessibleTree: part.inTree
                onClicked: part.editClicked()
            }
        }
    }
}
