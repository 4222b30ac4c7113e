import QtQuick

// The empty, stretching last member of the page column under the short pages (sign-in, setup,
// unlock, overview), which keeps them at the top of the window. Draws nothing, takes no input.
Item {
    objectName: "account.filler"
}
