// Reading values out of UTF-8 answers with ASCII markers.
#include "text/utf8.h"

#include <gtest/gtest.h>

#include "text/gbk.h"
#include "text/text_between.h"

namespace lumoset {
namespace {

TEST(Utf8Between, CutsExactlyBetweenTheMarkers) {
    const struct {
        const char* what;
        Text source;
        Text expected;
    } cases[] = {
        {"Korean", R"({"translation":["안녕하세요"]})", "안녕하세요"},
        {"Vietnamese", R"({"translation":["Tiếng Việt"]})", "Tiếng Việt"},
        {"an emoji", R"({"translation":["ok 😀"]})", "ok 😀"},
        // The last byte of 中 (E4 B8 AD) and the quote would read as one GBK character.
        {"a multi-byte character right before the end marker", R"({"translation":["中"]})", "中"},
        {"the first of several", R"({"translation":["a","b"]})", "a"},
        {"an escaped quote ends the value", R"({"translation":["a\"b"]})", "a\\"},
        {"no start marker", R"({"errorCode":"108"})", ""},
        {"no end marker after it", R"({"translation":["open)", ""},
        {"the start marker in other letter case", R"({"Translation":["x"]})", ""},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8Between(c.source, "translation\":[\"", "\""), c.expected) << c.what;
    }
    // What the GBK search makes of the same answer: the reason UTF-8 has a search of its own.
    EXPECT_NE(textBetween(R"({"translation":["中"]})", "translation\":[\"", "\""), "中");
}

TEST(FindUtf8, SearchesBytesAndFoldsOnlyAsciiLetters) {
    EXPECT_EQ(findUtf8("xx\"WORDS\":", "words\":", 0, true), 3u);
    EXPECT_EQ(findUtf8("xx\"WORDS\":", "words\":", 0, false), notFound);
    EXPECT_EQ(findUtf8("ÄÖ words", "äö", 0, true), notFound);  // only A to Z fold
    EXPECT_EQ(findUtf8("a\"b\"", "\"", 2), 3u);
    EXPECT_EQ(findUtf8("ab", "", 1), 1u);
    EXPECT_EQ(findUtf8("ab", "", 2), notFound);
    EXPECT_EQ(findUtf8("ab", "b", 5, true), notFound);
}

TEST(TrimUtf8Spaces, RemovesAsciiAndIdeographicSpacesAtBothEndsOnly) {
    EXPECT_EQ(trimUtf8Spaces("  \u3000안 녕\u3000 "), "안 녕");
    EXPECT_EQ(trimUtf8Spaces("\tx \u3000"), "\tx");
    EXPECT_EQ(trimUtf8Spaces(" \u3000 "), "");
    EXPECT_EQ(trimUtf8Spaces(""), "");
}

TEST(Utf8Text, TakesTheBodyUpToItsFirstZeroByte) {
    EXPECT_EQ(utf8Text({'a', 0xEC, 0x95, 0x88, 0, 'b'}), "a\xEC\x95\x88");
    EXPECT_EQ(utf8Text({}), "");
}

}  // namespace
}  // namespace lumoset
