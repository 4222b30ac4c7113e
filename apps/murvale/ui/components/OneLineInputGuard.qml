import QtQuick

// Put inside a one-line field. The field keeps one character more than the 32,767 the controller
// takes, so a paste the toolkit had to cut is refused with a sentence instead of sent cut. With
// `foldLineBreaks` a line break or tab that comes in (a paste, mostly) becomes one space, where the
// user can see it; the cursor stays after what came in.
Item {
    id: guard

    required property Item field
    property bool foldLineBreaks: false

    visible: false
    Component.onCompleted: guard.field.maximumLength = 32768

    function fold(text) { return text.replace(/\r\n|[\r\n\t\u2028\u2029]/g, " ") }

    Connections {
        target: guard.foldLineBreaks ? guard.field : null
        function onTextEdited() {
            const typed = guard.field.text
            const folded = guard.fold(typed)
            if (folded === typed) return
            const cursor = guard.fold(typed.slice(0, guard.field.cursorPosition)).length
            guard.field.text = folded
            guard.field.cursorPosition = cursor
            // Whoever keeps the text from edits takes the folded one too.
            guard.field.textEdited()
        }
    }
}
