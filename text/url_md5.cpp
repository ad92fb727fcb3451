#include "text/url_md5.h"

#include <openssl/evp.h>

#include "text/convert.h"

namespace lumoset {

namespace {

constexpr char upperHex[] = "0123456789ABCDEF";
constexpr char lowerHex[] = "0123456789abcdef";

// The bytes that may pass unescaped: ASCII letters, digits, "-" and ".".
struct PlainTable {
    bool plain[256]{};
    constexpr PlainTable() {
        for (int c = 0; c < 256; ++c) {
            plain[c] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.';
        }
    }
};
constexpr PlainTable plainTable;

bool isPlain(unsigned char c) {
    return plainTable.plain[c];
}

// The bytes of `text`, or of its UTF-8 form kept in `storage`; ASCII text is its own UTF-8.
std::string_view bytesToUse(const Text& text, bool asUtf8, Text& storage) {
    if (!asUtf8 || asciiPrefix(text) == text.size()) {
        return text;
    }
    storage = toUtf8Text(text);
    return storage;
}

Text hexDigits(const unsigned char* digest, unsigned int length, const char* hex) {
    Text out;
    out.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 15]);
    }
    return out;
}

}  // namespace

Text urlEncode(const Text& text, bool keepPlain, bool asUtf8) {
    Text storage;
    const std::string_view bytes = bytesToUse(text, asUtf8, storage);
    std::size_t plain = 0;
    if (keepPlain) {
        for (const char byte : bytes) {
            plain += isPlain(static_cast<unsigned char>(byte)) ? 1 : 0;
        }
    }
    Text out(bytes.size() * 3 - plain * 2, '\0');
    char* to = out.data();
    for (const char byte : bytes) {
        const auto c = static_cast<unsigned char>(byte);
        if (keepPlain && isPlain(c)) {
            *to++ = byte;
        } else {
            *to++ = '%';
            *to++ = upperHex[c >> 4];
            *to++ = upperHex[c & 15];
        }
    }
    return out;
}

Text md5Hex(const Text& text, bool asUtf8, bool upperCase, bool middle16) {
    Text storage;
    const std::string_view bytes = bytesToUse(text, asUtf8, storage);
    // Fetched explicitly outside the FIPS provider: a system whose default properties ask for
    // FIPS would otherwise refuse MD5 and every signature would come out empty.
    EVP_MD* md5 = EVP_MD_fetch(nullptr, "MD5", "-fips");
    if (md5 == nullptr) {
        return {};
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const bool ok = EVP_Digest(bytes.data(), bytes.size(), digest, &length, md5, nullptr) == 1;
    EVP_MD_free(md5);
    if (!ok) {
        return {};
    }
    const Text out = hexDigits(digest, length, upperCase ? upperHex : lowerHex);
    if (middle16) {
        return out.size() >= 24 ? out.substr(8, 16) : Text();
    }
    return out;
}

// Fetched outside the FIPS provider for the same reason as MD5 above.
Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
    EVP_MD* sha256 = EVP_MD_fetch(nullptr, "SHA256", "-fips");
    ok_ = context_ != nullptr && sha256 != nullptr &&
          EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(context_), sha256, nullptr) == 1;
    EVP_MD_free(sha256);
}

Sha256::~Sha256() {
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_));
}

void Sha256::add(std::string_view bytes) {
    ok_ = ok_ &&
          EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context_), bytes.data(), bytes.size()) == 1;
}

Text Sha256::hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!ok_ || EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(context_), digest, &length) != 1) {
        ok_ = false;
        return {};
    }
    ok_ = false;  // finished: a second call has nothing to give
    return hexDigits(digest, length, lowerHex);
}

Text sha256Hex(std::string_view bytes) {
    Sha256 digest;
    digest.add(bytes);
    return digest.hex();
}

}  // namespace lumoset
