#include "tts/sentences.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <string_view>

#include "text/convert.h"
#include "text/regex_object.h"

namespace lumoset {

namespace {

const std::string fullStop = "。";
const Text gbkFullStop = "\xA1\xA3";

// Whether a piece may end after the character at `at` (of `size` bytes): a punctuation mark,
// ASCII or full-width, or a line end.
bool endsClause(const std::string& text, std::size_t at, std::size_t size) {
    if (size == 1) {
        return std::string_view(".,;:!?\n").find(text[at]) != std::string_view::npos;
    }
    static constexpr std::string_view marks[] = {"。", "，", "！", "？", "；", "：", "、"};
    const std::string_view character(text.data() + at, size);
    return std::find(std::begin(marks), std::end(marks), character) != std::end(marks);
}

// The length of the UTF-8 character that starts at `at`, as far as the text holds it.
std::size_t characterSize(const std::string& text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t size = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    return std::min(size, text.size() - at);
}

// `sentence` into pieces of at most longestSentence bytes, cut between UTF-8 characters.
void cutLongSentence(const std::string& sentence, std::vector<std::string>& pieces) {
    std::size_t start = 0;
    std::size_t clause = 0;  // the end of the piece's last punctuation mark; 0: none yet
    std::size_t space = 0;   // the end of its last space
    std::size_t at = 0;
    while (at < sentence.size()) {
        const std::size_t size = characterSize(sentence, at);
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
    if (std::none_of(sentences.begin(), sentences.end(), [](const std::string& sentence) {
            return sentence.size() > longestSentence;
        })) {
        return sentences;
    }
    std::vector<std::string> pieces;
    for (const std::string& sentence : sentences) {
        cutLongSentence(sentence, pieces);
    }
    return pieces;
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
