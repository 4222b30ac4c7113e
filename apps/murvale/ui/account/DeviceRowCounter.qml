import QtQuick

// The live row count of a list model (the adapter's or a ListModel); 0 for an unset model. The
// pages decide which children exist from it before any list is built.
QtObject {
    id: counter

    property var model: null
    property int count: 0

    function refresh() {
        if (!model) count = 0
        else if (typeof model.rowCount === "function") count = model.rowCount()
        else count = model.count !== undefined ? model.count : 0
    }

    onModelChanged: refresh()
    Component.onCompleted: refresh()

    property Connections watch: Connections {
        target: counter.model
        ignoreUnknownSignals: true
        function onRowsInserted() { counter.refresh() }
        function onRowsRemoved() { counter.refresh() }
        function onModelReset() { counter.refresh() }
        function onLayoutChanged() { counter.refresh() }
    }
}
