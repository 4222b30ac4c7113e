import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Murvale

// The standard single-line input of the setup page: at least 32 px high, no placeholder. Its user
// binds `text` to a root property and writes edits back in onTextChanged.
TextField {
    id: input
    // A name or address (not a secret): line breaks and tabs come in as spaces.
    property bool foldLineBreaks: false
    selectByMouse: true
    placeholderText: ""
    font.family: Theme.fontFamily
    font.pixelSize: Theme.fontSizeBody
    Layout.minimumHeight: Math.max(32, implicitHeight)
    Layout.preferredHeight: Math.max(32, implicitHeight)
    Layout.fillHeight: true

    OneLineInputGuard { field: input; foldLineBreaks: input.foldLineBreaks }
}
