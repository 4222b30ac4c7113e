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

    // Folds the field's text where it stands, the cursor after what came in; reports nothing.
    // True when there was something to fold. The field's text is written, so a field that shows
    // a property keeps it with a Binding element rather than a plain binding.
    function foldInPlace() {
        const typed = guard.field.text
        const folded = guard.fold(typed)
        if (folded === typed) return false
        const cursor = guard.fold(typed.slice(0, guard.field.cursorPosition)).length
        guard.field.text = folded
        guard.field.cursorPosition = cursor
        return true
    }

    Connections {
        target: guard.foldLineBreaks ? guard.field : null
        function onTextEdited() {
            // Whoever keeps the text from edits takes the folded one too.
            if (guard.foldInPlace()) guard.field.textEdited()
        }
    }
}
