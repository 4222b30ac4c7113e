import QtQuick
import Murvale

// Stands in for the account window root in the page tests: the root properties the setup and
// restore pages read and write, the callbacks they raise, and a log of those raises.
Rectangle {
    id: root

    color: Theme.windowBackground

    property bool busy: false

    property int setupStep: 0
    property bool regeneratingKey: false
    property string setupPassword
    property string setupPasswordConfirm
    property string passwordStrengthText
    property int passwordStrengthTone: 0
    property string recoveryKey
    property string confirmGroupNumbers
    property string confirmGroup1
    property string confirmGroup2
    property string confirmGroup3
    property string confirmGroup4
    property string deviceName

    property var restoreSources: ListModel {}
    property var restoreVersions: ListModel {}
    property bool restoreSourcesLoading: false
    property int restoreStep: 0
    property int restoreSourceIndex: -1
    property int restoreVersionIndex: -1
    property bool restoreSourceForeign: false
    property string restoreSourceNote
    property string restoreVersionLabel
    property bool restoreNeedsIdentity: true
    property bool restoreReplaceAll: true
    property bool restoreTakeover: true
    property int localCommandCount: 0

    property var calls: []

    signal advanceEncryptionSetup()
    signal finishEncryptionSetup()
    signal updatePasswordStrength()
    signal saveRecoveryKeyFile()
    signal notifyRecoveryKeyCopied()
    signal advanceRestore()
    signal restoreStepBack()
    signal selectRestoreSource(int row)
    signal setRestoreChoice(int option)

    function record(name) { calls = calls.concat([name]) }

    onAdvanceEncryptionSetup: record("advanceEncryptionSetup")
    onFinishEncryptionSetup: record("finishEncryptionSetup")
    onUpdatePasswordStrength: record("updatePasswordStrength")
    onSaveRecoveryKeyFile: record("saveRecoveryKeyFile")
    onNotifyRecoveryKeyCopied: record("notifyRecoveryKeyCopied")
    onAdvanceRestore: record("advanceRestore")
    onRestoreStepBack: record("restoreStepBack")
    onSelectRestoreSource: row => record("selectRestoreSource " + row)
    onSetRestoreChoice: option => record("setRestoreChoice " + option)
    // The window's one change hook: every change of the password asks for a new rating.
    onSetupPasswordChanged: updatePasswordStrength()
}
