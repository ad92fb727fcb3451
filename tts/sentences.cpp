#include "tts/sentences.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <string_view>

#include "text/convert.h"
#include "text/gbk.h"
#include "text/regex_object.h"

namespace lumoset {

namespace {

const Text fullStop = "\xA1\xA3";  // 。

// Whether a piece may end after the character at `at` (of `size` bytes): a punctuation mark,
// ASCII or full-width, or a line end.
bool endsClause(const Text& text, std::size_t at, std::size_t size) {
    if (size == 1) {
        return std::string_view(".,;:!?\n").find(text[at]) != std::string_view::npos;
    }
    static constexpr std::string_view marks[] = {"\xA1\xA3", "\xA3\xAC", "\xA3\xA1", "\xA3\xBF",
                                                 "\xA3\xBB", "\xA3\xBA", "\xA1\xA2"};
    const std::string_view character(text.data() + at, size);
    return std::find(std::begin(marks), std::end(marks), character) != std::end(marks);
}

// `sentence` into pieces of at most longestSentence bytes, cut between GBK characters.
void cutLongSentence(const Text& sentence, std::vector<Text>& pieces) {
    std::size_t start = 0;
    std::size_t clause = 0;  // the end of the piece's last punctuation mark; 0: none yet
    std::size_t space = 0;   // the end of its last space
    std::size_t at = 0;
    while (at < sentence.size()) {
        const std::size_t size =
            static_cast<unsigned char>(sentence[at]) >= 0x80 && at + 1 < sentence.size() ? 2 : 1;
        if (at + size - start > longestSentence) {
            const std::size_t end = clause > start ? clause : space > start ? space : at;
            pieces.push_back(sentence.substr(start, end - start));
            start = end;
            continue;
        }
        at += size;
        if (endsClause(sentence, at - size, size)) {
            clause = at;
        } else if (sentence[at - size] == ' ') {
            // Spaces after a punctuation mark stay with it.
            clause = clause == at - 1 ? at : clause;
            space = at;
        }
    }
    pieces.push_back(sentence.substr(start));
}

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
    if (std::none_of(sentences.begin(), sentences.end(),
                     [](const Text& sentence) { return sentence.size() > longestSentence; })) {
        return sentences;
    }
    std::vector<Text> pieces;
    for (const Text& sentence : sentences) {
        cutLongSentence(sentence, pieces);
    }
    return pieces;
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
