// The picture recognition request and the reading of its answer.
#pragma once

#include <filesystem>
#include <vector>

#include "text/types.h"

namespace lumoset {

// The environment variable that, when set and not empty, replaces the whole endpoint URL.
inline constexpr char recognitionEndpointVariable[] = "LUMOSET_OCR_ENDPOINT";
// The value of that variable that starts the local recognition service and uses it.
inline constexpr char localEndpointChoice[] = "local";

// The recognition service's URL: plain HTTP, path "/aidemo".
Text recognitionEndpoint();

// The cookie every request carries, drawn afresh: "BAIDUID=" and the sum of two numbers drawn
// from 0 to 99,999.
Text freshRecognitionCookie();

// Sends the local picture `file` to the service, re-encoded as JPEG, and waits for its answer.
// Returns the whole answer (UTF-8, as the service sent it) when its status word is "success",
// otherwise "没有识别到文本  " followed by the status word, in UTF-8 as well.
Text recognizePicture(const std::filesystem::path& file);

// The same for a web address (GBK, sent as typed), which the service fetches itself.
Text recognizeWebPicture(const Text& address);

// How a text searched by allTextsBetween is encoded.
enum class TextEncoding {
    gbk,   // the program's own text: the search steps over double-byte characters
    utf8,  // an answer taken byte for byte: a plain byte search
};

// Fills `values` with every text found between `startMarker` and the next `endMarker`, in
// order, trimmed of ASCII and ideographic spaces. Markers are found ignoring ASCII case. The
// list ends at the first value that is empty after trimming.
void allTextsBetween(const Text& text, const Text& startMarker, const Text& endMarker,
                     std::vector<Text>& values, TextEncoding encoding = TextEncoding::gbk);

}  // namespace lumoset
