import QtQuick
import Murvale

// One launch argument: "manager.edit.args.<i>", labelled "参数 <i+1>".
ManagerEditListRow {
    idPrefix: "manager.edit.args."
    labelPrefix: "参数 "
}
