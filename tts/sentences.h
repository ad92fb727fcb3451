// Cutting the text of the text-to-speech window into sentences, and each sentence into the bytes
// of the text encoding the window names.
#pragma once

#include <string>
#include <vector>

#include "text/types.h"

namespace lumoset {

// The UTF-8 text `text` with one "。" added, cut after every "。": each sentence ends with its
// own "。", and together they give the text with the added "。" again. When the
// regular-expression engine can't count the sentence ends, the whole text (without the added
// "。") is the only sentence.
std::vector<std::string> splitSentences(const std::string& text);

// The UTF-8 `sentence` in the encoding named by the window's encoding list: "GB2312", "GBK",
// "BIG5", "UNICODE" (UTF-16 little-endian), "GB18030" or "UTF8". A character the encoding can't
// hold becomes "?"; an unknown name leaves the sentence as it is.
Text sentenceInEncoding(const std::string& sentence, const Text& encoding);

}  // namespace lumoset
