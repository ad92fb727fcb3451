#include "net/web_address.h"

#include <unicode/uidna.h>

#include <algorithm>

namespace lumoset {

namespace {

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Controls, space and DEL, which no host name holds.
bool hasUnprintable(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const unsigned char byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7F;
    });
}

std::string escaped(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F) {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0x0F];
        } else {
            out += c;
        }
    }
    return out;
}

// The IDNA form of a host name (UTS #46, nontransitional, as browsers resolve it); empty when
// it has none (controls and spaces included).
std::string idnaHost(std::string_view host) {
    if (hasUnprintable(host)) {
        return {};
    }
    if (isAscii(host)) {
        return std::string(host);
    }
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* idna = uidna_openUTS46(UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_CHECK_BIDI, &status);
    if (U_FAILURE(status)) {
        return {};
    }
    std::string out(host.size() * 4 + 64, '\0');
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length =
        uidna_nameToASCII_UTF8(idna, host.data(), static_cast<int32_t>(host.size()), out.data(),
                               static_cast<int32_t>(out.size()), &info, &status);
    uidna_close(idna);
    if (U_FAILURE(status) || info.errors != 0 || length <= 0) {
        return {};
    }
    out.resize(static_cast<std::size_t>(length));
    // Some characters map to a space (U+02DA becomes a space and a combining ring): such a host
    // has no wire form either.
    return hasUnprintable(out) ? std::string() : out;
}

}  // namespace

std::string wireAddress(std::string_view utf8) {
    // A control could end the request line or a header that carries the address (the Referer):
    // such an address is malformed, not escaped.
    if (std::any_of(utf8.begin(), utf8.end(), [](char c) {
            const unsigned char byte = static_cast<unsigned char>(c);
            return byte < 0x20 || byte == 0x7F;
        })) {
        return {};
    }
    const std::size_t schemeEnd = utf8.find("://");
    if (schemeEnd == std::string_view::npos) {
        return escaped(utf8);
    }
    const std::size_t authorityStart = schemeEnd + 3;
    const std::size_t authorityEnd =
        std::min(utf8.find_first_of("/?#", authorityStart), utf8.size());
    const std::string_view authority = utf8.substr(authorityStart, authorityEnd - authorityStart);
    const std::size_t at = authority.rfind('@');
    const std::size_t hostStart = at == std::string_view::npos ? 0 : at + 1;
    std::string_view host = authority.substr(hostStart);
    std::string_view port;
    const std::size_t colon = host.rfind(':');
    if (colon != std::string_view::npos && host.find(']', colon) == std::string_view::npos) {
        port = host.substr(colon);
        host = host.substr(0, colon);
    }
    const std::string wireHost = idnaHost(host);
    if (wireHost.empty() && !host.empty()) {
        return {};
    }
    return escaped(utf8.substr(0, authorityStart + hostStart)) + wireHost + escaped(port) +
           escaped(utf8.substr(authorityEnd));
}

}  // namespace lumoset
