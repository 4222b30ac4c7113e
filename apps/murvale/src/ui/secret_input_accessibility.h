#pragma once
// Masked text inputs (password echo) and assistive technology. Qt Quick's own accessible text input
// hands the typed text to screen readers even in password echo: as its value, through its text
// interface, and in the text-change events. Installed once, this serves every Quick text input whose
// echo mode masks its text with an accessible that keeps its label, role, states and actions (so a
// tool can still type into it) but tells nothing of its text, and it blanks the text of the change
// events such an input raises. Inputs that show their text are served as before.

#include <QtGui/QAccessible>

#include <memory>

class QObject;

namespace murvale::app {

// Call once after the QGuiApplication exists and before the first window loads; later calls do
// nothing.
void install_secret_input_accessibility();

// True for a Quick text input whose echo mode hides what was typed.
bool is_masked_text_input(const QObject* object);

// The event to pass on in place of `event`: null when it may go as it is, else a copy that says the
// text changed but not to what.
std::unique_ptr<QAccessibleEvent> masked_accessibility_event(QAccessibleEvent* event);

}  // namespace murvale::app
