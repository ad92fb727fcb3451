#include "ocr/recognition_client.h"
#include "text/gbk.h"
#include "text/utf8.h"

namespace lumoset {

void allTextsBetween(const Text& text, const Text& startMarker, const Text& endMarker,
                     std::vector<Text>& values, TextEncoding encoding) {
    const bool utf8 = encoding == TextEncoding::utf8;
    auto find = [&](std::size_t from, const Text& marker) {
        return utf8 ? findUtf8(text, marker, from, true) : findGbk(text, marker, from, true);
    };
    values.clear();
    std::size_t from = 0;
    for (;;) {
        const std::size_t start = find(from, startMarker);
        if (start == notFound) {
            return;
        }
        const std::size_t content = start + startMarker.size();
        const std::size_t end = find(content, endMarker);
        if (end == notFound) {
            return;
        }
        const std::string_view found = std::string_view(text).substr(content, end - content);
        Text value = utf8 ? trimUtf8Spaces(found) : trimGbkSpaces(found);
        if (value.empty()) {
            return;
        }
        values.push_back(std::move(value));
        from = end;
    }
}

}  // namespace lumoset
