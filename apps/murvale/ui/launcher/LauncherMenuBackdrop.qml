import QtQuick

// Covers the launcher while the row menu is open. A click, or a right-button release, anywhere
// outside the menu closes it; a right-button press alone does not.
MouseArea {
    id: backdrop

    property QtObject launcher

    acceptedButtons: Qt.LeftButton | Qt.RightButton
    onClicked: (mouse) => { if (mouse.button === Qt.LeftButton) backdrop.launcher.menuOpen = false }
    onReleased: (mouse) => { if (mouse.button === Qt.RightButton) backdrop.launcher.menuOpen = false }
}
