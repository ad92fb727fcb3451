// The picture recognition request and the reading of its answer.
#pragma once

#include <filesystem>
#include <vector>

#include "platform/outcome.h"
#include "platform/settings.h"
#include "text/types.h"

namespace lumoset {

// The value of the recognition endpoint setting that starts the local recognition service and
// uses it.
inline constexpr char localEndpointChoice[] = "local";

// The engines of the local service, as Settings::recognitionEngine names them.
inline constexpr char ppocrEngine[] = "ppocr";
inline constexpr char tesseractEngine[] = "tesseract";

// The recognition service's URL for `settings`: plain HTTP, path "/aidemo". Starts the local
// service, and waits for it, when it is the settings' choice.
Text recognitionEndpoint(const Settings& settings);

// What the local service had to say when it started, once, when `settings` read with it and
// with PP-OCRv4: that PP-OCRv4 can't be used and why; Tesseract reads in its place. Empty
// otherwise, and after it was given once.
Text recognitionEngineNotice(const Settings& settings);

// Readies the first request: starts the local service in the background when it is the
// settings' choice, without waiting for it, and opens the picture and web modules. Call on the
// thread that sends the requests.
void prepareRecognition(const Settings& settings);

// The cookie every request carries, drawn afresh: "BAIDUID=" and the sum of two numbers drawn
// from 0 to 99,999.
Text freshRecognitionCookie();

// Sends the local picture `file` to the service, re-encoded as JPEG, and waits for its answer.
// Returns the whole answer (UTF-8, as the service sent it) when its status word is "success",
// otherwise "没有识别到文本  " followed by the status word, in UTF-8 as well.
Text recognizePicture(const Settings& settings, const std::filesystem::path& file);

// The same for a web address (GBK, sent as typed), which the service fetches itself.
Text recognizeWebPicture(const Settings& settings, const Text& address);

// Why a picture gave no lines.
enum PictureFailure {
    unreadablePicture = 1,  // the picture could not be decoded, and the service refused it
    serviceUnanswered = 2,  // no answer came
    serviceRefused = 3,     // the service answered with another status than "success"
};

// The recognised lines (UTF-8) of the local picture `file`, sent as recognizePicture sends it;
// each line trimmed of spaces, empty lines left out.
Outcome<std::vector<Text>> recognizePictureLines(const Settings& settings,
                                                 const std::filesystem::path& file);

// The same for a picture held in memory as the bytes of its file (pasted, or read off the screen).
Outcome<std::vector<Text>> recognizePictureFileLines(const Settings& settings,
                                                     const Bytes& picture);

// The same for a web address (GBK), which the service fetches itself.
Outcome<std::vector<Text>> recognizeWebPictureLines(const Settings& settings, const Text& address);

// The lines of a service's answer (UTF-8, JSON): the "words" of "data"."words_result" when its
// "msg" is "success". `pictureRead` tells whether the picture sent could be decoded, to name a
// refusal of an undecodable picture for what it is; `endpoint` is where the request went, to
// name it when no answer came.
Outcome<std::vector<Text>> readRecognitionAnswer(const Text& answer, bool pictureRead = true,
                                                 const Text& endpoint = {});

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
