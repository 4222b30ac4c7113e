/*
 * Two hooks keep masked text from assistive technology: an interface factory answers queries with
 * an accessible that blanks its text, and an update handler swaps change events for blanked copies
 * before passing them on. Both decide through is_masked_text_input, asked anew for each query or
 * event, so a switch of echo mode takes effect without rebuilding the interface. The handler
 * displaced at installation stays in g_previous_handler and receives the events afterwards.
 */
#include "ui/secret_input_accessibility.h"

#include <QtCore/QPointer>
#include <QtQuick/QQuickItem>
#include <QtQuick/private/qaccessiblequickitem_p.h>
#include <QtQuick/private/qquickitem_p.h>

namespace murvale::app {
namespace {

// TextInput.EchoMode: Normal 0, NoEcho 1, Password 2, PasswordEchoOnEdit 3.
constexpr int kEchoNormal = 0;

class MaskedTextInputAccessible : public QAccessibleQuickItem {
public:
    using QAccessibleQuickItem::QAccessibleQuickItem;

    QString text(QAccessible::Text t) const override {
        // Only the value is withheld; the name, description and other kinds of text still come
        // from the base class, so the field can be identified.
        if (t == QAccessible::Value && masked()) return {};
        return QAccessibleQuickItem::text(t);
    }
    QString text(int start, int end) const override {
        return masked() ? QString() : QAccessibleQuickItem::text(start, end);
    }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override {
        if (masked()) return nothing(start, end);
        return QAccessibleQuickItem::textBeforeOffset(offset, type, start, end);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override {
        if (masked()) return nothing(start, end);
        return QAccessibleQuickItem::textAfterOffset(offset, type, start, end);
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override {
        if (masked()) return nothing(start, end);
        return QAccessibleQuickItem::textAtOffset(offset, type, start, end);
    }
    // Zero characters, cursor 0 and no selections agree with the empty text above, and keep the
    // real length from being read through this interface.
    int characterCount() const override { return masked() ? 0 : QAccessibleQuickItem::characterCount(); }
    int cursorPosition() const override { return masked() ? 0 : QAccessibleQuickItem::cursorPosition(); }
    int selectionCount() const override { return masked() ? 0 : QAccessibleQuickItem::selectionCount(); }

private:
    // Asked at every call: the echo mode may change while the interface lives.
    bool masked() const { return is_masked_text_input(object()); }
    // Sets both offsets along with the empty text, so that a caller reading them finds an empty
    // range at 0 instead of stale values. Both pointers must be non-null.
    static QString nothing(int* start, int* end) {
        *start = 0;
        *end = 0;
        return {};
    }
};

// Answers before Qt Quick's own factory for text inputs, with the same rule of which items are
// accessible at all; every other object goes on to the factories after it.
QAccessibleInterface* text_input_factory(const QString&, QObject* object) {
    if (!object || !object->inherits("QQuickTextInput")) return nullptr;
    auto* item = static_cast<QQuickItem*>(object);
    if (!QQuickItemPrivate::get(item)->isAccessible) return nullptr;
    // The accessibility cache that queries the factory takes ownership of the interface.
    return new MaskedTextInputAccessible(item);
}

QAccessible::UpdateHandler g_previous_handler = nullptr;

void forward(QAccessibleEvent* event);

void masking_update_handler(QAccessibleEvent* event) {
    // The replacement lives only until this function returns, so it is forwarded within the call;
    // the original event stays the caller's.
    std::unique_ptr<QAccessibleEvent> masked = masked_accessibility_event(event);
    forward(masked ? masked.get() : event);
}

// To whoever had the events before; without one, to the platform's bridge, which is where
// updateAccessibility sends them while no handler is installed.
void forward(QAccessibleEvent* event) {
    if (g_previous_handler) {
        g_previous_handler(event);
        return;
    }
    // updateAccessibility calls whichever handler is installed, so leaving this one in place would
    // recurse without end. It is taken out for the one call and put back right after.
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(&masking_update_handler);
}

// One bullet for each UTF-16 unit, so "abc" gives three and the lengths still fit the event's
// positions; a character made of a surrogate pair gives two.
QString bullets(const QString& text) { return QString(text.size(), QChar(0x25CF)); }

}  // namespace

bool is_masked_text_input(const QObject* object) {
    if (!object || !object->inherits("QQuickTextInput")) return false;
    // Every mode but 0 counts as masked, PasswordEchoOnEdit (3) included, even while it shows the
    // text being edited.
    return object->property("echoMode").toInt() != kEchoNormal;
}

std::unique_ptr<QAccessibleEvent> masked_accessibility_event(QAccessibleEvent* event) {
    if (!event || !is_masked_text_input(event->object())) return nullptr;
    // The lengths stay, so that a reader can still say that a character came or went.
    switch (event->type()) {
    case QAccessible::TextInserted: {
        auto* e = static_cast<QAccessibleTextInsertEvent*>(event);
        return std::make_unique<QAccessibleTextInsertEvent>(e->object(), e->changePosition(), bullets(e->textInserted()));
    }
    case QAccessible::TextRemoved: {
        auto* e = static_cast<QAccessibleTextRemoveEvent*>(event);
        return std::make_unique<QAccessibleTextRemoveEvent>(e->object(), e->changePosition(), bullets(e->textRemoved()));
    }
    case QAccessible::TextUpdated: {
        auto* e = static_cast<QAccessibleTextUpdateEvent*>(event);
        return std::make_unique<QAccessibleTextUpdateEvent>(e->object(), e->changePosition(), bullets(e->textRemoved()),
                                                            bullets(e->textInserted()));
    }
    case QAccessible::ValueChanged: return std::make_unique<QAccessibleValueChangeEvent>(event->object(), QString());
    default: return nullptr;
    }
}

void install_secret_input_accessibility() {
    // A second installation would get masking_update_handler back as the previous handler, and
    // forward would then call it for ever.
    static bool installed = false;
    if (installed) return;
    installed = true;
    QAccessible::installFactory(&text_input_factory);
    g_previous_handler = QAccessible::installUpdateHandler(&masking_update_handler);
}

}  // namespace murvale::app
