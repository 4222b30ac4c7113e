#pragma once
// The core's shown text (murvale/core/text.h) for Qt: what every window draws of a text from data
// or from outside, its accessible name included. QML calls it as the singleton Shown; C++ calls the
// free functions. Only the part of a text that can be shown is converted, so a text of millions of
// characters costs what its bound costs.

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtQml/qqmlregistration.h>

namespace murvale::app {

// One line (a row, chip, heading or headline): breaks as spaces, cut with "…".
QString shown_line(const QString& s);
// A few lines (a banner or a message box), cut with "…".
QString shown_block(const QString& s);
// A value as a message quotes it: one line of at most text::kQuotedValueChars.
QString shown_quoted(const QString& s);

class ShownText : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Shown)
    QML_SINGLETON

public:
    explicit ShownText(QObject* parent = nullptr) : QObject(parent) {}

    Q_INVOKABLE QString line(const QString& s) const { return shown_line(s); }
    Q_INVOKABLE QString block(const QString& s) const { return shown_block(s); }
    Q_INVOKABLE QString quoted(const QString& s) const { return shown_quoted(s); }
};

}  // namespace murvale::app
