// Speech to text: 16 kHz 16-bit mono PCM in, the text the recognizer hears out.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/outcome.h"
#include "platform/settings.h"
#include "speech/speech_engine.h"
#include "text/types.h"

namespace lumoset {

// A language the recognizer can be asked for, by the name people give it: zh_cn, zh_tw, en_us,
// and Mandarin with the Cantonese or the Henan accent as zh_cn-cantonese and zh_cn-lmz.
struct SpeechLanguage {
    const char* name;
    int language;  // RecognitionSettings::language
    int accent;    // RecognitionSettings::accent
};

const std::vector<SpeechLanguage>& speechLanguages();

// The language called `name`; null when there is none.
const SpeechLanguage* findSpeechLanguage(const std::string& name);

// The library's code for a language without a model.
inline constexpr int noModelCode = 10110;

// The folder a model for a language belongs in: the user's models folder of `folders` when
// there is one, otherwise `chosenFolder` (empty when none was chosen).
std::filesystem::path speechModelsFolder(const SpeechFolders& folders,
                                         const std::filesystem::path& chosenFolder);

struct TranscriptionOptions {
    const SpeechLanguage* language = nullptr;  // null: zh_cn
    std::filesystem::path modelsFolder;        // a folder of models of the user's; may be empty
    int chunkBytes = 150 * 1024;               // the pieces the audio is sent in
    // When set, asked for the piece size once the session is open, in place of chunkBytes.
    std::function<int()> readChunkBytes;
    // When set, told once the audio is sent which engine and model heard it (UTF-8,
    // "SenseVoice · /models/zh_cn"); empty when none did.
    std::function<void(const std::string& engine)> heardBy;
};

// Logs in, opens a recognition session without punctuation and with GBK results, sends `pcm`,
// closes the session and logs out. The text comes back in GBK. A failure carries the library's
// code and the stage that failed (see SpeechEngine::recognizeAudio). Full pieces sent are
// removed from `pcm`.
Outcome<Text> transcribe(SpeechEngine& engine, Bytes& pcm, const TranscriptionOptions& options);

// The same for audio that comes a piece at a time, `next` filling the next piece and saying
// whether it is the last (see SpeechEngine::recognizeStream); options.chunkBytes is not used.
Outcome<Text> transcribeStream(SpeechEngine& engine, const std::function<bool(Bytes&)>& next,
                               const TranscriptionOptions& options);

// Loads the recognizer that `transcribe` with the same options will use, so that the first
// transcription does not wait for the model. Logs in and leaves the login as it is, so that it
// can run beside a transcription. The library's code: noModelCode when there is no model.
int prepareTranscription(SpeechEngine& engine, const TranscriptionOptions& options);

// Why `transcribe` with these options would find no usable model (as the library says it,
// "no model for zh_cn" or a broken model folder); empty when it finds one. Logs in and leaves
// the login as it is. A neural model is tried in a process of the library's own first.
std::string transcriptionProblem(SpeechEngine& engine, const TranscriptionOptions& options);

}  // namespace lumoset
