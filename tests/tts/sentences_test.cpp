// Cutting the text into sentences and each sentence into the bytes of its encoding.
#include "tts/sentences.h"

#include <gtest/gtest.h>

#include "text/convert.h"

using namespace lumoset;

namespace {

Text gbk(const char* utf8) {
    return toGbk(utf8);
}

std::vector<Text> gbkAll(std::initializer_list<const char*> utf8) {
    std::vector<Text> out;
    for (const char* text : utf8) {
        out.push_back(gbk(text));
    }
    return out;
}

}  // namespace

TEST(Sentences, EachEndsWithItsOwnFullStopAndAFinalOneIsAdded) {
    const struct {
        const char* text;
        std::vector<Text> sentences;
    } cases[] = {
        {"你好。再见。", gbkAll({"你好。", "再见。", "。"})},
        {"没有句号", gbkAll({"没有句号。"})},
        {"同一句。同一句。", gbkAll({"同一句。", "同一句。", "。"})},
        {"你好。好。", gbkAll({"你好。", "好。", "。"})},
        {"", gbkAll({"。"})},
        {"Hello. World", gbkAll({"Hello. World。"})},
        // 啊 ends in A1 and ！ begins with A3: the bytes A1 A3 across them are no full stop.
        {"啊！再来。", gbkAll({"啊！再来。", "。"})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(splitSentences(gbk(c.text)), c.sentences) << c.text;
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
        const std::vector<Text> pieces = splitSentences(gbk(c.utf8.c_str()));
        ASSERT_GT(pieces.size(), 2u);
        Text joined;
        for (std::size_t k = 0; k < pieces.size(); ++k) {
            EXPECT_LE(pieces[k].size(), longestSentence);
            EXPECT_EQ(toGbk(toUtf8Text(pieces[k])), pieces[k]) << "whole characters: " << k;
            if (k + 1 < pieces.size() && c.pieceEnd != nullptr) {
                EXPECT_TRUE(pieces[k].ends_with(gbk(c.pieceEnd))) << k;
            }
            joined += pieces[k];
        }
        EXPECT_EQ(joined, gbk(c.utf8.c_str()) + gbk("。"));
    }
}

TEST(Sentences, TheListNamesTheBytesEachSentenceIsSentIn) {
    // 这 is simplified only, 個 traditional only.
    const Text sentence = gbk("你好，这個。");
    const struct {
        const char* encoding;
        Text bytes;
    } cases[] = {
        {"GB2312", "\xC4\xE3\xBA\xC3\xA3\xAC\xD5\xE2?\xA1\xA3"},
        {"GBK", sentence},
        {"GB18030", sentence},
        {"BIG5", "\xA7\x41\xA6\x6E\xA1\x41?\xAD\xD3\xA1\x43"},
        {"UTF8", "你好，这個。"},
        {"UNICODE", Text("\x60\x4F\x7D\x59\x0C\xFF\xD9\x8F\x0B\x50\x02\x30", 12)},
        {"OTHER", sentence},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sentenceInEncoding(sentence, c.encoding), c.bytes) << c.encoding;
    }
}
