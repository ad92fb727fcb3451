// Collecting every value between two markers from a recognition answer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ocr/recognition_client.h"

namespace lumoset {
namespace {

using ::testing::ElementsAreArray;

const Text words = "words\":\"";

TEST(AllTextsBetween, CollectsValuesUntilTheFirstEmptyOne) {
    const struct {
        const char* what;
        Text answer;
        std::vector<Text> expected;
    } cases[] = {
        {"three lines in order, duplicates kept",
         R"({"words":"A","x":1},{"words":"B"},{"words":"A"})",
         {"A", "B", "A"}},
        {"an empty second value ends the list", R"("words":"A","words":"","words":"C")", {"A"}},
        {"a value of only spaces ends it too",
         "\"words\":\"A\",\"words\":\" \xA1\xA1 \",\"words\":\"C\"",
         {"A"}},
        {"outer spaces trimmed, inner kept, tabs kept",
         "\"words\":\" \xA1\xA1"
         "a b\xA1\xA1\",\"words\":\"\tc \"",
         {"a b", "\tc"}},
        {"an escaped quote ends the value, the scan goes on from it",
         R"("words":"a\"b","words":"c")",
         {"a\\", "c"}},
        {"the marker in capitals", R"("WORDS":"x","Words":"y")", {"x", "y"}},
        {"no end marker after the last start", R"("words":"A","words":"B)", {"A"}},
        {"no marker at all", R"({"msg":"success","data":{}})", {}},
        {"no match at the second byte of a GBK character",
         "\x81w"
         "ords\":\"no\",\"words\":\"yes\"",
         {"yes"}},
        {"GBK text inside values",
         "\"words\":\"\xD6\xD0\xCE\xC4\",\"words\":\"\xB2\xE2\"",
         {"\xD6\xD0\xCE\xC4", "\xB2\xE2"}},
    };
    for (const auto& c : cases) {
        std::vector<Text> values{"left over"};
        allTextsBetween(c.answer, words, "\"", values);
        EXPECT_THAT(values, ElementsAreArray(c.expected)) << c.what;
    }
}

// An answer taken byte for byte as UTF-8: values in any script, found with a plain byte search.
TEST(AllTextsBetween, ReadsUtf8AnswersByteForByte) {
    const struct {
        const char* what;
        Text answer;
        std::vector<Text> expected;
    } cases[] = {
        {"Hangul and an emoji",
         R"({"words":"사진 한 장"},{"words":"웃음 😀"})",
         {"사진 한 장", "웃음 😀"}},
        // The GBK search would take the last byte of 中 and the quote as one character.
        {"a multi-byte character right before the end marker",
         R"({"words":"中"},{"words":"second"})",
         {"中", "second"}},
        {"ideographic spaces trimmed like ASCII ones",
         "\"words\":\"\u3000 Größe \u3000\",\"WORDS\":\"ç\"",
         {"Größe", "ç"}},
        {"a value of only spaces ends the list",
         "\"words\":\"a\",\"words\":\" \u3000\",\"words\":\"c\"",
         {"a"}},
    };
    for (const auto& c : cases) {
        std::vector<Text> values{"left over"};
        allTextsBetween(c.answer, words, "\"", values, TextEncoding::utf8);
        EXPECT_THAT(values, ElementsAreArray(c.expected)) << c.what;
    }
    std::vector<Text> gbkReading;
    allTextsBetween(R"({"words":"中"},{"words":"second"})", words, "\"", gbkReading);
    EXPECT_NE(gbkReading, (std::vector<Text>{"中", "second"}));
}

}  // namespace
}  // namespace lumoset
