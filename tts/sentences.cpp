#include "tts/sentences.h"

#include <array>
#include <string_view>

#include "text/convert.h"
#include "text/gbk.h"
#include "text/regex_object.h"

namespace lumoset {

namespace {

const Text fullStop = "\xA1\xA3";  // 。

}  // namespace

std::vector<Text> splitSentences(const Text& text) {
    const Text working = text + fullStop;
    RegexObject regex;
    int ends = 0;
    if (regex.execute("[" + fullStop + "]", working)) {
        ends = regex.matchCount();
    }
    std::vector<Text> sentences;
    std::size_t start = 0;
    for (int k = 0; k < ends; ++k) {
        const std::size_t end = findGbk(working, fullStop, start);
        if (end == notFound) {
            break;
        }
        sentences.push_back(working.substr(start, end + fullStop.size() - start));
        start = end + fullStop.size();
    }
    if (sentences.empty()) {
        sentences.push_back(text);
    }
    return sentences;
}

Text sentenceInEncoding(const Text& sentence, const Text& encoding) {
    struct Charset {
        std::string_view listName;
        const char* icuName;
    };
    static constexpr std::array<Charset, 6> charsets{{{"GB2312", "GB2312"},
                                                      {"GBK", "windows-936"},
                                                      {"BIG5", "windows-950"},
                                                      {"UNICODE", "UTF-16LE"},
                                                      {"GB18030", "gb18030"},
                                                      {"UTF8", "UTF-8"}}};
    for (const Charset& charset : charsets) {
        if (charset.listName == encoding) {
            return encodeCharset(decodeGbk(sentence), charset.icuName);
        }
    }
    return sentence;
}

}  // namespace lumoset
