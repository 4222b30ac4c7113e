import QtQuick
import QtTest
import Murvale
import "../qml"

// The page tests' stand-in root speaks the real window root's names: every property the pages
// read or write and every signal they raise exists on the account window's state item, with the
// same start value where the stand-in keeps one.
StrictTestCase {
    id: testCase
    name: "AccountRootNames"

    Component { id: windowComponent; AccountWindow {} }
    Component { id: standInComponent; AccountPagesTestRoot {} }

    readonly property var properties: [
        "busy", "setupStep", "regeneratingKey", "setupPassword", "setupPasswordConfirm",
        "passwordStrengthText", "passwordStrengthTone", "recoveryKey", "confirmGroupNumbers",
        "confirmGroup1", "confirmGroup2", "confirmGroup3", "confirmGroup4", "deviceName",
        "restoreSourcesLoading", "restoreStep", "restoreSourceIndex", "restoreVersionIndex",
        "restoreSourceForeign", "restoreSourceNote", "restoreVersionLabel", "restoreNeedsIdentity",
        "restoreReplaceAll", "restoreTakeover", "localCommandCount"]
    readonly property var signalNames: [
        "advanceEncryptionSetup", "finishEncryptionSetup", "updatePasswordStrength", "saveRecoveryKeyFile",
        "notifyRecoveryKeyCopied", "advanceRestore", "restoreStepBack", "selectRestoreSource", "setRestoreChoice"]

    function test_names_and_start_values() {
        const window = createTemporaryObject(windowComponent, testCase)
        const standIn = createTemporaryObject(standInComponent, testCase)
        const real = window.account
        verify(real !== null)
        for (const name of properties) {
            verify(name in real, name)
            compare(real[name], standIn[name], name)
        }
        verify("restoreSources" in real && "restoreVersions" in real)
        for (const name of signalNames) compare(typeof real[name], "function", name)
    }
}
