#include "services/recognition/protocol.h"

#include <array>

namespace lumoset::recognition {

namespace {

constexpr std::string_view inlinePrefix = "type=webimage&image=data:image/png;base64,";
constexpr std::string_view inlineSuffix = "&image_url=";
constexpr std::string_view addressPrefix = "type=webimage&image_url=";
constexpr std::string_view cookieName = "BAIDUID=";

bool isLetterOrDigit(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The value of one upper-case hex digit, -1 for anything else.
int upperHex(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// The program writes the sum without sign, leading zero or separator: at most 2 * 99,999.
bool isProgramCookie(std::string_view cookie) {
    if (!cookie.starts_with(cookieName)) {
        return false;
    }
    const std::string_view digits = cookie.substr(cookieName.size());
    if (digits.empty() || digits.size() > 6 || (digits.size() > 1 && digits.front() == '0')) {
        return false;
    }
    long sum = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return false;
        }
        sum = sum * 10 + (c - '0');
    }
    return sum <= 2 * 99999;
}

// Letters and digits come plain, every other byte as "%XX"; anything else is refused.
std::optional<std::string> percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (isLetterOrDigit(c)) {
            out += static_cast<char>(c);
            continue;
        }
        if (c != '%' || i + 2 >= text.size() || upperHex(text[i + 1]) < 0 ||
            upperHex(text[i + 2]) < 0) {
            return std::nullopt;
        }
        const auto decoded =
            static_cast<unsigned char>(upperHex(text[i + 1]) * 16 + upperHex(text[i + 2]));
        if (isLetterOrDigit(decoded)) {
            return std::nullopt;
        }
        out += static_cast<char>(decoded);
        i += 2;
    }
    return out;
}

// Padded standard Base64 only.
std::optional<std::string> base64Decoded(std::string_view text) {
    static const std::array<int, 256> values = [] {
        std::array<int, 256> table{};
        table.fill(-1);
        constexpr std::string_view alphabet =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (std::size_t i = 0; i < alphabet.size(); ++i) {
            table[static_cast<unsigned char>(alphabet[i])] = static_cast<int>(i);
        }
        return table;
    }();
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') {
        ++padding;
    }
    std::string out;
    out.reserve(text.size() / 4 * 3);
    unsigned group = 0;
    for (std::size_t i = 0; i < text.size() - padding; ++i) {
        const int value = values[static_cast<unsigned char>(text[i])];
        if (value < 0) {
            return std::nullopt;
        }
        group = (group << 6) | static_cast<unsigned>(value);
        if (i % 4 == 3) {
            out += static_cast<char>(group >> 16);
            out += static_cast<char>(group >> 8);
            out += static_cast<char>(group);
            group = 0;
        }
    }
    if (padding == 2) {
        out += static_cast<char>(group >> 4);
    } else if (padding == 1) {
        out += static_cast<char>(group >> 10);
        out += static_cast<char>(group >> 2);
    }
    return out;
}

// A JSON string: quotes, backslashes and control characters escaped, UTF-8 passed through.
std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            constexpr char hex[] = "0123456789abcdef";
            out += "\\u00";
            out += hex[(c >> 4) & 0xF];
            out += hex[c & 0xF];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

}  // namespace

std::optional<std::string> readRequest(const RequestParts& parts, PictureRequest& request) {
    if (parts.cookies.size() != 1 || !isProgramCookie(parts.cookies.front())) {
        return "missing or malformed BAIDUID cookie";
    }
    if (parts.contentType != "application/x-www-form-urlencoded") {
        return "not a form body";
    }
    const std::string_view body = parts.body;
    if (body.starts_with(addressPrefix)) {
        request.inlinePicture = false;
        request.pictureUrl = std::string(body.substr(addressPrefix.size()));
        if (request.pictureUrl.empty()) {
            return "no picture address";
        }
        return std::nullopt;
    }
    if (!body.starts_with(inlinePrefix) || !body.ends_with(inlineSuffix) ||
        body.size() < inlinePrefix.size() + inlineSuffix.size()) {
        return "fields not type, image, image_url or type, image_url";
    }
    request.inlinePicture = true;
    const std::string_view field =
        body.substr(inlinePrefix.size(), body.size() - inlinePrefix.size() - inlineSuffix.size());
    const std::optional<std::string> base64 = percentDecoded(field);
    std::optional<std::string> picture;
    if (base64) {
        picture = base64Decoded(*base64);
    }
    if (!picture) {
        return "image is not percent-encoded Base64";
    }
    if (!picture->starts_with("\xFF\xD8\xFF")) {
        return "image is not JPEG";
    }
    request.picture = std::move(*picture);
    return std::nullopt;
}

std::string successAnswer(const std::vector<std::string>& lines) {
    std::string list;
    for (const std::string& line : lines) {
        list += (list.empty() ? "{\"words\":" : ",{\"words\":") + jsonString(line) + "}";
    }
    return R"({"errno":0,"msg":"success","data":{"words_result_num":)" +
           std::to_string(lines.size()) + R"(,"words_result":[)" + list + "]}}";
}

std::string errorAnswer(int code, std::string_view message) {
    return R"({"errno":)" + std::to_string(code) + R"(,"msg":)" + jsonString(message) +
           R"(,"data":""})";
}

}  // namespace lumoset::recognition
