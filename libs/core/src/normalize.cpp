#include "murvale/core/normalize.h"

#include "murvale/core/text.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace murvale {

std::string normalize_alias(std::string_view input) {
    const std::string_view trimmed = text::trim_view(input);
    // NFKC is the identity on ASCII and full folding there is plain lower-casing.
    if (text::is_ascii(trimmed)) return text::ascii_lower(trimmed);

    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(
        icu::StringPiece(trimmed.data(), static_cast<int32_t>(trimmed.size())));
    if (U_SUCCESS(status)) {
        icu::UnicodeString n = nfkc->normalize(u, status);
        if (U_SUCCESS(status)) u = n;
    }
    // Full folding (statuses C and F); U_FOLD_CASE_DEFAULT leaves the Turkic mappings out.
    u.foldCase(U_FOLD_CASE_DEFAULT);
    std::string out;
    u.toUTF8String(out);
    return out;
}

}  // namespace murvale
