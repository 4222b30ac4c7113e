import QtQuick

// The part of the account window root that the sign-in and unlock pages use, for hosting a page
// in a test: the same names, defaults and the one binding of the root, and no controller.
Item {
    property int page: 0
    property bool busy: false

    property string loginEmail
    property string loginCode
    property string loginPassword
    property bool passwordLoginMode: false
    property bool codeSent: false
    property string codeSentEmail
    readonly property bool codeSentMatches: codeSentEmail === loginEmail
    property int resendSeconds: 0

    property string unlockPassword
    property string unlockRecoveryKey
    property bool unlockUseRecoveryKey: false
    property bool unlockChoicePending: false
    property string existingCommandsNote
    property bool syncPausedHere: false

    signal sendLoginCode()
    signal verifyLoginCode()
    signal loginWithPassword()
    signal unlockCloudData()
    signal openRestorePage()
    signal registerThisComputer()
}
