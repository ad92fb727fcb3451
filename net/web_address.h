// Web addresses as they go on the wire.
#pragma once

#include <string>
#include <string_view>

namespace lumoset {

// `utf8`, an absolute "scheme://[user@]host[:port][/path][?query]" address in UTF-8, as the web
// expects it in a request: a host beyond ASCII in its IDNA (punycode) form, and every byte of
// the rest that may not stand in a request line (space, bytes beyond ASCII) written as %XX, so
// path and query go percent-encoded as UTF-8. What is already %XX stays as it is. Empty when the
// address holds a control character anywhere (a CR LF would end a header line), or the host has
// no IDNA form or holds a space.
std::string wireAddress(std::string_view utf8);

}  // namespace lumoset
