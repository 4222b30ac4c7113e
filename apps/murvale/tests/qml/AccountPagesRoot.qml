import QtQuick

// A stand-in of the account window root for the page tests: the root properties and callbacks the
// devices, history and security pages use, with the callbacks recorded in `calls` as
// "name" or "name(arg)".
Item {
    id: root

    property var calls: []

    property bool busy: false
    property string accountEmail: ""

    property var deviceRows: null
    property bool devicesLoading: false
    property bool devicesLoaded: false
    property int renameIndex: -1
    property string renameText: ""

    property var historyRows: null
    property bool historyLoading: false
    property bool historyLoaded: false

    property bool identityVerified: false
    property string verifyPassword: ""
    property string verifyRecoveryKey: ""
    property bool verifyUseRecoveryKey: false
    property string newPassword: ""
    property string newPasswordConfirm: ""
    property string deleteConfirmEmail: ""
    property bool deleteOpen: false

    signal beginRenameDevice(int row)
    signal saveDeviceName()
    signal askRemoveDevice(int row)
    signal askDeleteDeviceData(int row)
    signal restoreHistoryVersion(int row)
    signal verifyIdentity()
    signal changeEncryptionPassword()
    signal askRegenerateRecoveryKey()
    signal deleteCloudAccount()

    function record(call) { calls = calls.concat([call]) }

    onBeginRenameDevice: (row) => record("beginRenameDevice(" + row + ")")
    onSaveDeviceName: record("saveDeviceName")
    onAskRemoveDevice: (row) => record("askRemoveDevice(" + row + ")")
    onAskDeleteDeviceData: (row) => record("askDeleteDeviceData(" + row + ")")
    onRestoreHistoryVersion: (row) => record("restoreHistoryVersion(" + row + ")")
    onVerifyIdentity: record("verifyIdentity")
    onChangeEncryptionPassword: record("changeEncryptionPassword")
    onAskRegenerateRecoveryKey: record("askRegenerateRecoveryKey")
    onDeleteCloudAccount: record("deleteCloudAccount")
}
