import QtQuick
import Murvale

// The steps of a multi-step flow as a row of numbered pills: done steps in the success tone, the
// current one in the accent tone, the rest neutral. Reads "1 选来源", "2 选版本", ...
Row {
    id: bar

    property var stepLabels: []
    property int currentStep: 0

    spacing: 8
    height: 22

    Repeater {
        // Counted, not the list itself: a new list of the same length re-labels the pills in place.
        model: bar.stepLabels ? bar.stepLabels.length : 0

        RowBadge {
            required property int index

            objectName: "step" + index
            text: (index + 1) + " " + bar.stepLabels[index]
            tone: index === bar.currentStep ? ToneKind.Accent
                : index < bar.currentStep ? ToneKind.Success
                : ToneKind.Neutral
        }
    }
}
