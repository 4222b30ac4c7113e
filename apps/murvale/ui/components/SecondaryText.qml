import QtQuick

// The small grey explanation under fields and headings, and the label of form inputs.
Text {
    textFormat: Text.PlainText
    font.family: Theme.fontFamily
    font.pixelSize: Theme.fontSizeSmall
    font.weight: Theme.fontWeightRegular
    color: Theme.textSecondary
    verticalAlignment: Text.AlignVCenter

    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
