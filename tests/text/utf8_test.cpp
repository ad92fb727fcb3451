// Searching and trimming UTF-8 text.
#include "text/utf8.h"

#include <gtest/gtest.h>

#include "text/gbk.h"

namespace lumoset {
namespace {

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
