// Recognizers kept loaded from one session to the next. Loading PocketSphinx's Mandarin model
// takes about 100 ms and a neural model far longer, while hearing a short phrase takes a few
// milliseconds. A session takes a recognizer for itself and gives it back when it ends, so no
// two sessions ever share one.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engines/speech/recognizer.h"
#include "engines/speech/speech_models.h"

namespace lumoset::msc {

// What makes two recognizers interchangeable: the model's files as they are on disk now (a file
// rewritten since gives another key), the grammar, the language and the end-of-speech silence.
std::string recognizerKey(const ModelFiles& model, const std::string& grammar,
                          const std::string& language, int endSilenceMs);

// An idle recognizer for `key`, or else one made by `load` (null when that fails). While a
// recognizer for the same key is being loaded ahead, waits for it and takes it.
std::unique_ptr<Recognizer> takeRecognizer(
    const std::string& key, const std::function<std::unique_ptr<Recognizer>()>& load);

// Loads a recognizer for `key` with `load` and keeps it idle for the next session, unless one is
// kept or being loaded already; false when `load` fails.
bool loadRecognizerAhead(const std::string& key,
                         const std::function<std::unique_ptr<Recognizer>()>& load);

// Keeps a recognizer, its utterance ended, for the next session with the same key. Only the
// recognizers given back last are kept; older ones are freed.
void giveBackRecognizer(const std::string& key, std::unique_ptr<Recognizer> recognizer);

}  // namespace lumoset::msc
