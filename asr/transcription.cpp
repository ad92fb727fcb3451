#include "asr/transcription.h"

namespace lumoset {

const std::vector<SpeechLanguage>& speechLanguages() {
    // Codes of RecognitionSettings: language 1 zh_tw, 2 en_us, 3 zh_cn; accent 1 cantonese,
    // 2 lmz, 3 mandarin.
    static const std::vector<SpeechLanguage> languages = {{"zh_cn", 3, 3},
                                                          {"zh_tw", 1, 3},
                                                          {"en_us", 2, 3},
                                                          {"zh_cn-cantonese", 3, 1},
                                                          {"zh_cn-lmz", 3, 2}};
    return languages;
}

const SpeechLanguage* findSpeechLanguage(const std::string& name) {
    for (const SpeechLanguage& language : speechLanguages()) {
        if (name == language.name) {
            return &language;
        }
    }
    return nullptr;
}

std::filesystem::path speechModelsFolder(const SpeechFolders& folders,
                                         const std::filesystem::path& chosenFolder) {
    return folders.models.empty() ? chosenFolder : folders.models;
}

namespace {

// Logs in and opens a session without punctuation, with GBK results, for the options' language.
Text beginSession(SpeechEngine& engine, const TranscriptionOptions& options) {
    engine.login(speechApplicationId);
    RecognitionSettings settings;
    settings.resultEncoding = 1;  // gb2312
    settings.ptt = 1;             // no punctuation
    if (options.language != nullptr) {
        settings.language = options.language->language;
        settings.accent = options.language->accent;
    }
    settings.modelsFolder = options.modelsFolder.native();
    return engine.beginRecognition(settings);
}

// Tells who heard the session, closes it and logs out.
Outcome<Text> ended(SpeechEngine& engine, const Text& sessionId, Outcome<Text> text,
                    const TranscriptionOptions& options) {
    if (options.heardBy) {
        options.heardBy(engine.recognitionEngineName(sessionId));
    }
    engine.endRecognition(sessionId);
    logoutSpeech();
    return text;
}

}  // namespace

Outcome<Text> transcribe(SpeechEngine& engine, Bytes& pcm, const TranscriptionOptions& options) {
    const Text sessionId = beginSession(engine, options);
    const int chunkBytes = options.readChunkBytes ? options.readChunkBytes() : options.chunkBytes;
    Outcome<Text> text = engine.recognizeAudio(sessionId, pcm, chunkBytes);
    return ended(engine, sessionId, std::move(text), options);
}

Outcome<Text> transcribeStream(SpeechEngine& engine, const std::function<bool(Bytes&)>& next,
                               const TranscriptionOptions& options) {
    const Text sessionId = beginSession(engine, options);
    return ended(engine, sessionId, engine.recognizeStream(sessionId, next), options);
}

int prepareTranscription(SpeechEngine& engine, const TranscriptionOptions& options) {
    const Text sessionId = beginSession(engine, options);
    const int code = engine.loadRecognizer(sessionId);
    engine.endRecognition(sessionId);
    return code;
}

std::string transcriptionProblem(SpeechEngine& engine, const TranscriptionOptions& options) {
    const Text sessionId = beginSession(engine, options);
    std::string problem = engine.recognitionProblem(sessionId);
    engine.endRecognition(sessionId);
    return problem;
}

}  // namespace lumoset
