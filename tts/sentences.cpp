#include "tts/sentences.h"

#include <array>
#include <string_view>

#include "text/convert.h"
#include "text/regex_object.h"

namespace lumoset {

namespace {

const std::string fullStop = "。";
const Text gbkFullStop = "\xA1\xA3";

}  // namespace

std::vector<std::string> splitSentences(const std::string& text) {
    const std::string working = text + fullStop;
    // The regular-expression engine reads GBK, which keeps every "。" of the text.
    RegexObject regex;
    int ends = 0;
    if (regex.execute("[" + gbkFullStop + "]", toGbk(working))) {
        ends = regex.matchCount();
    }
    // In UTF-8 no character holds the bytes of "。" but "。" itself.
    std::vector<std::string> sentences;
    std::size_t start = 0;
    for (int k = 0; k < ends; ++k) {
        const std::size_t end = working.find(fullStop, start);
        if (end == std::string::npos) {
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

Text sentenceInEncoding(const std::string& sentence, const Text& encoding) {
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
            return encodeCharset(decodeUtf8(sentence), charset.icuName);
        }
    }
    return sentence;
}

}  // namespace lumoset
