// Reading values out of UTF-8 text: answers of web services taken byte for byte. The markers
// the program looks for are ASCII, and an ASCII byte never occurs inside a UTF-8 multi-byte
// character, so a plain byte search finds exactly the characters searched for.
#pragma once

#include <cstddef>
#include <string_view>

#include "text/types.h"

namespace lumoset {

// The bytes of a web answer as a Text holding UTF-8, up to the first zero byte.
Text utf8Text(const Bytes& body);

// Finds `marker` in `text` at or after the 0-based `from`, byte by byte; with `ignoreCase` only
// the ASCII letters compare equal to their other case. An empty marker matches at `from` while
// any text remains there. Returns the 0-based offset or `notFound` (text/gbk.h).
std::size_t findUtf8(std::string_view text, std::string_view marker, std::size_t from = 0,
                     bool ignoreCase = false);

// Removes ASCII spaces and the ideographic space U+3000 (E3 80 80) from both ends.
Text trimUtf8Spaces(std::string_view text);

}  // namespace lumoset
