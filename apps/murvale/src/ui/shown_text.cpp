#include "ui/shown_text.h"

#include "murvale/core/text.h"

namespace murvale::app {

namespace {

// The first `chars` scalar values of `s` and one more, as UTF-8: a scalar value takes at most two
// UTF-16 units, and the one more tells the core's cut that there was more.
QByteArray head_utf8(const QString& s, std::size_t chars) {
    const qsizetype units = static_cast<qsizetype>(std::min<std::size_t>(chars * 2 + 2, static_cast<std::size_t>(s.size())));
    return QStringView(s).first(units).toUtf8();
}

QString from_std(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

std::string_view view(const QByteArray& b) { return std::string_view(b.constData(), static_cast<std::size_t>(b.size())); }

}  // namespace

QString shown_line(const QString& s) { return from_std(text::shown_line(view(head_utf8(s, text::kShownLineChars)))); }

QString shown_quoted(const QString& s) {
    return from_std(text::quoted_value(view(head_utf8(s, text::kQuotedValueChars))));
}

QString shown_block(const QString& s) { return from_std(text::shown_block(view(head_utf8(s, text::kShownBlockChars)))); }

}  // namespace murvale::app
