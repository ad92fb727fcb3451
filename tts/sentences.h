// Cutting the text of the text-to-speech window into sentences, and each sentence into the bytes
// of the text encoding the window names.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "text/types.h"

namespace lumoset {

// The longest sentence splitSentences gives, in bytes: about 20 seconds of speech, which the
// engines make within a second.
inline constexpr std::size_t longestSentence = 300;

// The UTF-8 text `text` with one "。" added, cut after every "。": each sentence ends with its
// own "。", and together they give the text with the added "。" again. When the
// regular-expression engine can't count the sentence ends, the whole text (without the added
// "。") is the only sentence. A sentence longer than longestSentence is cut further, after its
// last punctuation mark within that length, else after its last space, else between two
// characters, so that text without "。" is spoken (and can be stopped) piece by piece.
std::vector<std::string> splitSentences(const std::string& text);

// The UTF-8 `sentence` in the encoding named by the window's encoding list: "GB2312", "GBK",
// "BIG5", "UNICODE" (UTF-16 little-endian), "GB18030" or "UTF8". A character the encoding can't
// hold becomes "?"; an unknown name leaves the sentence as it is.
Text sentenceInEncoding(const std::string& sentence, const Text& encoding);

}  // namespace lumoset
