/*
 * Normalises one-line input and words the refusal when a value is too long or breaks its field's
 * rule.
 */
#include "account/account_inputs.h"

#include "murvale/core/text.h"

#include <QStringDecoder>

namespace murvale::app::account {

QString fold_line_breaks(const QString& text) {
    // A leading byte order mark stays, to be refused where the field refuses it.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    const std::string folded = text::fold_line_breaks(text.toStdString());
    QString out = utf8(QByteArrayView(folded.data(), static_cast<qsizetype>(folded.size())));
    return out;
}

std::optional<std::string> over_long_input(std::string_view field, const QString& text) {
    // QString counts UTF-16 units: 32767 of them pass and 32768 are refused.
    if (text.size() <= kOneLineInputLimit) return std::nullopt;
    return std::string(field) + "最多 " + std::to_string(kOneLineInputLimit) + " 个字符，粘贴的内容可能不完整，请检查后重新输入。";
}

std::optional<std::string> one_line_input_problem(std::string_view field, const QString& text, text::OneLineRule rule) {
    // Length goes first, so a cut paste is reported as such before the field's rule is applied.
    if (auto long_one = over_long_input(field, text)) return long_one;
    return text::one_line_problem(field, text.toStdString(), rule);
}

}  // namespace murvale::app::account
