// Cutting the text into sentences and each sentence into the bytes of its encoding.
#include "tts/sentences.h"

#include <gtest/gtest.h>

#include "text/convert.h"

using namespace lumoset;

namespace {

Text gbk(const char* utf8) {
    return toGbk(utf8);
}

}  // namespace

TEST(Sentences, EachEndsWithItsOwnFullStopAndAFinalOneIsAdded) {
    const struct {
        const char* text;
        std::vector<std::string> sentences;
    } cases[] = {
        {"你好。再见。", {"你好。", "再见。", "。"}},
        {"没有句号", {"没有句号。"}},
        {"同一句。同一句。", {"同一句。", "同一句。", "。"}},
        {"你好。好。", {"你好。", "好。", "。"}},
        {"", {"。"}},
        {"Hello. World", {"Hello. World。"}},
        // In GBK, 啊 ends in A1 and ！ begins with A3: the bytes A1 A3 across them are no full
        // stop.
        {"啊！再来。", {"啊！再来。", "。"}},
        // Characters GBK lacks stay as they are.
        {"한국어。😀€ŋ", {"한국어。", "😀€ŋ。"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(splitSentences(c.text), c.sentences) << c.text;
    }
}

// Text without "。" is cut into pieces no longer than the longest sentence: after punctuation
// where there is some, else after a space, else between two characters; nothing is lost.
TEST(Sentences, ALongSentenceIsCutAfterPunctuationElseASpaceElseACharacter) {
    std::string english;
    while (english.size() < 5000) {
        english += "The quick brown fox jumps over the lazy dog, twice. ";
    }
    std::string unpunctuated;
    while (unpunctuated.size() < 5000) {
        unpunctuated += "spaces only ";
    }
    const struct {
        std::string utf8;
        const char* pieceEnd;  // how every piece but the last ends; null: anyhow
    } cases[] = {
        {english, ". "},
        {unpunctuated, " "},
        {std::string(2000, 'x'), nullptr},
        {[] {
             std::string chinese;
             for (int i = 0; i < 400; ++i) {
                 chinese += "没有句号的长句";
             }
             return chinese;
         }(),
         nullptr},
        {[] {
             std::string chinese;
             for (int i = 0; i < 400; ++i) {
                 chinese += "一个逗号，";
             }
             return chinese;
         }(),
         "，"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8.substr(0, 30));
        const std::vector<std::string> pieces = splitSentences(c.utf8);
        ASSERT_GT(pieces.size(), 2u);
        std::string joined;
        for (std::size_t k = 0; k < pieces.size(); ++k) {
            EXPECT_LE(pieces[k].size(), longestSentence);
            // Cut between whole characters: the piece comes back unchanged from a round trip.
            EXPECT_EQ(sentenceInEncoding(pieces[k], "UTF8"), pieces[k])
                << "whole characters: " << k;
            if (k + 1 < pieces.size() && c.pieceEnd != nullptr) {
                EXPECT_TRUE(pieces[k].ends_with(c.pieceEnd)) << k;
            }
            joined += pieces[k];
        }
        EXPECT_EQ(joined, c.utf8 + "。");
    }
}

TEST(Sentences, TheListNamesTheBytesEachSentenceIsSentIn) {
    // 这 is simplified only, 個 traditional only; GBK lacks 한 and 😀, which GB18030 holds.
    const char* const sentence = "你好，这個。";
    const char* const beyondGbk = "한😀。";
    const struct {
        const char* sentence;
        const char* encoding;
        Text bytes;
    } cases[] = {
        {sentence, "GB2312", "\xC4\xE3\xBA\xC3\xA3\xAC\xD5\xE2?\xA1\xA3"},
        {sentence, "GBK", gbk(sentence)},
        {sentence, "GB18030", gbk(sentence)},
        {sentence, "BIG5", "\xA7\x41\xA6\x6E\xA1\x41?\xAD\xD3\xA1\x43"},
        {sentence, "UTF8", "你好，这個。"},
        {sentence, "UNICODE", Text("\x60\x4F\x7D\x59\x0C\xFF\xD9\x8F\x0B\x50\x02\x30", 12)},
        {sentence, "OTHER", sentence},
        {beyondGbk, "UTF8", "한😀。"},
        {beyondGbk, "GBK", "??\xA1\xA3"},
        {beyondGbk, "GB18030", "\x83\x36\x84\x33\x94\x39\xFC\x36\xA1\xA3"},
        {beyondGbk, "UNICODE", Text("\x5C\xD5\x3D\xD8\x00\xDE\x02\x30", 8)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sentenceInEncoding(c.sentence, c.encoding), c.bytes)
            << c.sentence << " " << c.encoding;
    }
}
