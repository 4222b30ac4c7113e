import QtQuick
import Murvale

// The detail panel's error line (a refused edit, a failed check).
Text {
    property var view

    objectName: "review.detail.error"
    text: view ? Shown.block(view.detailError) : ""
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    font.family: Theme.fontFamily
    font.pixelSize: Theme.fontSizeSmall
    color: Theme.danger
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
