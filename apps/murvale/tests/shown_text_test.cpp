// A text from data or from outside is shown the one way in every window: no direction control or
// other invisible character reaches a shown text or an accessible name, a place of one line gets
// no line break, every text is bounded, and however long the text, every button of the window
// stays inside it.

#include "murvale/core/text.h"
#include "support/data_windows.h"
#include "ui/shown_text.h"

#include <QAccessible>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace murvale::app {
namespace {

using testing::show_filled;
using testing::windows;

// The characters that turn a text round or hide in it, none of which may be drawn as they are.
bool hides_or_turns(char32_t c) {
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F ||
           c == 0x061C || c == 0x200B || c == 0xFEFF;
}

// What is wrong with `text` as a shown text: a hidden or turning character, a line break where the
// place has one line, or more than a screenful.
std::string fault(const QString& text, bool one_line) {
    for (const char32_t c : text.toUcs4())
        if (hides_or_turns(c)) return "holds U+" + QString::number(c, 16).toUpper().toStdString();
    if (one_line && (text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')) ||
                     text.contains(QChar(0x2028)) || text.contains(QChar(0x2029))))
        return "breaks a line";
    // Two shown values and a sentence around them, at most.
    if (text.size() > static_cast<qsizetype>(2 * text::kShownBlockChars + 200))
        return "is " + std::to_string(text.size()) + " characters long";
    return {};
}

std::string where(QQuickItem* item) {
    std::string out = item->metaObject()->className();
    for (QQuickItem* up = item; up; up = up->parentItem())
        if (!up->objectName().isEmpty()) return out + " in " + up->objectName().toStdString();
    return out;
}

// Every text item's shown text and every accessible name under `item`. A place of one line is a
// text that does not wrap, or wraps to two lines at most (a heading, a headline), and every element
// that is no text; an input shows what the user may edit and is left out.
void check_texts(QQuickItem* item, int& checked) {
    if (!item) return;
    const bool edit = item->inherits("QQuickTextEdit");
    const bool input = item->inherits("QQuickTextInput") || (edit && !item->property("readOnly").toBool());
    bool one_line = true;
    if (item->inherits("QQuickText") || (edit && !input)) {
        const bool wraps = item->property("wrapMode").toInt() != 0;
        one_line = !edit && (!wraps || item->property("maximumLineCount").toInt() <= 2);
        if (const std::string f = fault(item->property("text").toString(), one_line); !f.empty())
            ADD_FAILURE() << where(item) << " " << f;
        ++checked;
    }
    if (QAccessibleInterface* a = QAccessible::queryAccessibleInterface(item))
        if (const std::string f = fault(a->text(QAccessible::Name), one_line); !f.empty())
            ADD_FAILURE() << "the accessible name of " << where(item) << " " << f;
    for (QQuickItem* child : item->childItems()) check_texts(child, checked);
}

bool shown(const QQuickItem* item) {
    for (const QQuickItem* i = item; i; i = i->parentItem())
        if (!i->isVisible() || i->opacity() <= 0.0) return false;
    return true;
}

// Every shown button under `item` lies inside the window, or inside a scrolling area that does:
// one the user can scroll to it.
void check_buttons(QQuickWindow* window, QQuickItem* item, int& count, const QQuickItem* scroller = nullptr) {
    if (!item || !shown(item)) return;
    // The outermost one: the user scrolls it to an inner one.
    if (!scroller && item->inherits("QQuickFlickable")) scroller = item;
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(item);
    if (a && a->role() == QAccessible::Button && item->width() > 0 && item->height() > 0) {
        ++count;
        const QRectF inside(-1, -1, window->width() + 2, window->height() + 2);
        const QQuickItem* holder = scroller ? scroller : item;
        const QRectF r = holder->mapRectToScene(QRectF(0, 0, holder->width(), holder->height()));
        EXPECT_TRUE(inside.contains(r)) << "the button " << where(item) << " \"" << a->text(QAccessible::Name).toStdString()
                                        << "\"" << (scroller ? " (its scrolling area)" : "") << " lies outside the window at "
                                        << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
    }
    for (QQuickItem* child : item->childItems()) check_buttons(window, child, count, scroller);
}

struct Value {
    const char* what;
    QString text;
};

std::vector<Value> values() {
    return {
        {"a name turned round", QStringLiteral("报表\u202Egpj.exe")},
        {"a device name with an isolate and a line break", QStringLiteral("Laptop\u2067\u202Eevil\n第二行")},
        {"3,000,000 characters", QStringLiteral("同步失败\u202E\n") + QString(3'000'000, QLatin1Char('x'))},
    };
}

TEST(ShownTextEverywhere, EveryWindowShowsDataBoundedWithoutHiddenCharactersAndKeepsItsButtons) {
    for (const Value& value : values()) {
        for (const auto& [label, fill_window] : windows()) {
            SCOPED_TRACE(std::string(label) + ", " + value.what);
            QQmlEngine engine;
            auto filled = fill_window(engine, value.text);
            ASSERT_TRUE(filled.ok()) << filled.message();
            QQuickWindow* window = nullptr;
            ASSERT_NO_FATAL_FAILURE(show_filled(*filled, window));

            int checked = 0;
            check_texts(window->contentItem(), checked);
            EXPECT_GT(checked, 0);

            int buttons = 0;
            check_buttons(window, window->contentItem(), buttons);
            EXPECT_GT(buttons, 0);
            window->hide();
        }
    }
}

// The windows' own texts reach the one display function unchanged in what matters: a bounded
// cut of the whole text, its hidden characters marked.
TEST(ShownTextEverywhere, TheQtFormIsTheCoresShownText) {
    const QString huge = QStringLiteral("工作\u202E\n") + QString(3'000'000, QLatin1Char('x'));
    const QString line = shown_line(huge);
    EXPECT_EQ(line, QStringLiteral("工作\uFFFD ") + QString(text::kShownLineChars - 4, QLatin1Char('x')) +
                        QStringLiteral("…"));
    const QString block = shown_block(huge);
    EXPECT_TRUE(block.startsWith(QStringLiteral("工作\uFFFD\nxxx")));
    EXPECT_EQ(block.size(), static_cast<qsizetype>(text::kShownBlockChars + 1));
    EXPECT_EQ(shown_quoted(huge).size(), static_cast<qsizetype>(text::kQuotedValueChars + 1));
    // A character beyond the first plane counts as one, and the cut never splits it.
    const QString faces = QString::fromUcs4(std::u32string(text::kShownLineChars + 1, U'\U0001F600').c_str());
    EXPECT_EQ(shown_line(faces), QString::fromUcs4(std::u32string(text::kShownLineChars, U'\U0001F600').c_str()) +
                                     QStringLiteral("…"));
    EXPECT_EQ(shown_line(QStringLiteral("书房电脑")), QStringLiteral("书房电脑"));
}

}  // namespace
}  // namespace murvale::app
