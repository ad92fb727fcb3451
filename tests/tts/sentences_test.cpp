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
