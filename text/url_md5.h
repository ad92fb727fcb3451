// Preparing request parameters: percent-encoding and MD5 digests as hexadecimal text; and the
// SHA-256 digests that downloaded and installed files are checked by.
#pragma once

#include <string_view>

#include "text/types.h"

namespace lumoset {

// Percent-encodes every byte of `text` as "%" and two upper-case hex digits. With `keepPlain`
// the ASCII letters, digits, "-" and "." pass unchanged. With `asUtf8` the UTF-8 bytes of the
// GBK text are encoded instead of the GBK bytes.
Text urlEncode(const Text& text, bool keepPlain = false, bool asUtf8 = false);

// The MD5 digest of the bytes of `text` (of its UTF-8 bytes with `asUtf8`) as 32 hex digits,
// lower case unless `upperCase`; with `middle16` only digits 9 to 24. Empty when no digest
// can be computed.
Text md5Hex(const Text& text, bool asUtf8 = false, bool upperCase = false, bool middle16 = false);

// A SHA-256 digest of bytes given piece by piece, for files too large to hold at once.
class Sha256 {
  public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void add(std::string_view bytes);
    // The digest of everything added, as 64 lower-case hex digits; empty when none can be
    // computed.
    Text hex();

  private:
    void* context_ = nullptr;
    bool ok_ = false;
};

// The SHA-256 digest of `bytes` as 64 lower-case hex digits; empty when none can be computed.
Text sha256Hex(std::string_view bytes);

}  // namespace lumoset
