import QtQuick
import Murvale

// One extra alias: "manager.edit.extra-alias.<i>", labelled "附加别名 <i+1>".
ManagerEditListRow {
    idPrefix: "manager.edit.extra-alias."
    labelPrefix: "附加别名 "
}
