#pragma once
// Strict decoders for legacy list files: the web standard's GBK decoder (which is its gb18030
// decoder, four-byte sequences included) and UTF-16. Any malformed sequence gives nothing; no
// replacement character is ever produced. ICU's converters differ from the standard on a few
// byte sequences, so the standard's own index is compiled in (tools/gen_gbk_index.py).

#include <optional>
#include <string>
#include <string_view>

namespace murvale::import {

// GBK bytes to UTF-8, fatal on the first error.
std::optional<std::string> decode_gbk_strict(std::string_view bytes);

// UTF-16 without a byte-order mark to UTF-8; unpaired surrogates and an odd trailing byte fail.
std::optional<std::string> decode_utf16_strict(std::string_view bytes, bool big_endian);

}  // namespace murvale::import
