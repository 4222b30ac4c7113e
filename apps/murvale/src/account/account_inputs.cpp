#include "account/account_inputs.h"

#include "murvale/core/text.h"

namespace murvale::app::account {

QString fold_line_breaks(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n') ++i;
        const bool folded = c == u'\r' || c == u'\n' || c == u'\t' || c == QChar(0x2028) || c == QChar(0x2029);
        out.append(folded ? QChar(u' ') : c);
    }
    return out;
}

std::optional<std::string> over_long_input(std::string_view field, const QString& text) {
    if (text.size() <= kOneLineInputLimit) return std::nullopt;
    return std::string(field) + "最多 " + std::to_string(kOneLineInputLimit) + " 个字符，粘贴的内容可能不完整，请检查后重新输入。";
}

std::optional<std::string> one_line_input_problem(std::string_view field, const QString& text) {
    if (auto long_one = over_long_input(field, text)) return long_one;
    for (const char32_t cp : text.toStdU32String())
        if (text::is_control(cp)) return std::string(field) + "不能包含控制字符，请删掉后重新输入。";
    return std::nullopt;
}

}  // namespace murvale::app::account
