import QtQuick
import QtQuick.Layouts
import Murvale

// The label before a setup input: exactly 72 px wide, as high as its row, text centred.
SecondaryText {
    Layout.preferredWidth: 72
    Layout.minimumWidth: 72
    Layout.maximumWidth: 72
    Layout.fillHeight: true
}
