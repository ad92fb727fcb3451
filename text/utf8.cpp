#include "text/utf8.h"

#include <algorithm>

#include "text/gbk.h"

namespace lumoset {

namespace {

constexpr std::string_view ideographicSpace = "\xE3\x80\x80";

bool sameFolded(char a, char b) {
    auto fold = [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
    };
    return fold(a) == fold(b);
}

}  // namespace

Text utf8Text(const Bytes& body) {
    const auto zero = std::find(body.begin(), body.end(), 0);
    return Text(body.begin(), zero);
}

std::size_t findUtf8(std::string_view text, std::string_view marker, std::size_t from,
                     bool ignoreCase) {
    if (from >= text.size()) {
        return notFound;
    }
    if (!ignoreCase) {
        const std::size_t at = text.find(marker, from);
        return at == std::string_view::npos ? notFound : at;
    }
    const auto hit = std::search(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(),
                                 marker.begin(), marker.end(), sameFolded);
    return hit == text.end() && !marker.empty() ? notFound
                                                : static_cast<std::size_t>(hit - text.begin());
}

Text trimUtf8Spaces(std::string_view text) {
    for (;;) {
        if (text.starts_with(' ')) {
            text.remove_prefix(1);
        } else if (text.starts_with(ideographicSpace)) {
            text.remove_prefix(ideographicSpace.size());
        } else if (text.ends_with(' ')) {
            text.remove_suffix(1);
        } else if (text.ends_with(ideographicSpace)) {
            text.remove_suffix(ideographicSpace.size());
        } else {
            return Text(text);
        }
    }
}

}  // namespace lumoset
