import QtQuick
import Murvale

// The real account window for the page tests, without the adapter: `root` is its state item (the
// pages' `account`), `show(page)` builds that page anew as a page switch does and returns it, and
// the callbacks the pages raise are recorded in `calls` as "name" or "name(arg)".
QtObject {
    id: harness

    property var window: null
    readonly property Item root: window ? window.account : null
    property var calls: []

    readonly property Component windowComponent: Component {
        AccountWindow {}
    }

    function record(call) { calls = calls.concat([call]) }

    function open() {
        if (window) return
        window = windowComponent.createObject(null)
        window.visible = true
        // Every page file of the module is there in the tests.
        root.pageAvailable = [true, true, true, true, true, true, true, true]
        for (const name of ["saveDeviceName", "verifyIdentity", "changeEncryptionPassword",
                            "askRegenerateRecoveryKey", "deleteCloudAccount"]) {
            const n = name
            root[n].connect(() => harness.record(n))
        }
        for (const name of ["beginRenameDevice", "askRemoveDevice", "askDeleteDeviceData", "restoreHistoryVersion"]) {
            const n = name
            root[n].connect((row) => harness.record(n + "(" + row + ")"))
        }
    }

    function close() {
        if (!window) return
        window.destroy()
        window = null
    }

    // Leaves the page and comes back, so the page starts anew with what the root holds now.
    function show(page) {
        open()
        root.page = 3
        root.page = page
        return root.pageItem
    }
}
