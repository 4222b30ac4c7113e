#pragma once
// The account window's one-line inputs as the controller takes them. The fields fold a pasted line
// break or tab into one space as it comes in; the controller folds again (a value may be set
// another way) and refuses, with a sentence, what the field's rule refuses (text::one_line_problem)
// and a value longer than a one-line field keeps: the field holds one character more than that,
// so a cut paste shows.

#include "murvale/core/text.h"

#include <QString>

#include <optional>
#include <string>
#include <string_view>

namespace murvale::app::account {

inline constexpr qsizetype kOneLineInputLimit = 32767;

// CR LF, CR, LF, U+2028, U+2029 and tab, each as one space.
QString fold_line_breaks(const QString& text);
// The sentence that refuses `text` (already folded) as the field `field` ("设备名称"), or none.
std::optional<std::string> one_line_input_problem(std::string_view field, const QString& text, text::OneLineRule rule);
// Only the length, for a secret that is sent exactly as typed.
std::optional<std::string> over_long_input(std::string_view field, const QString& text);

}  // namespace murvale::app::account
