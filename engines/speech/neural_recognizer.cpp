#include "engines/speech/neural_recognizer.h"

#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <map>
#include <string_view>

#include "engines/speech/model_check.h"
#include "engines/speech/onnx_metadata.h"

namespace lumoset::msc {

namespace fs = std::filesystem;

namespace {

constexpr int modelRate = 16000;
// The most an utterance holds: a minute.
constexpr std::size_t longestUtterance = modelRate * 60;

const std::initializer_list<const char*> senseVoiceKeys = {
    "vocab_size",  "lfr_window_size", "lfr_window_shift", "normalize_samples", "with_itn",
    "without_itn", "lang_auto",       "lang_zh",          "lang_en",           "lang_ja",
    "lang_ko",     "lang_yue",        "neg_mean",         "inv_stddev"};
const std::initializer_list<const char*> paraformerKeys = {
    "vocab_size", "lfr_window_size", "lfr_window_shift", "neg_mean", "inv_stddev"};
const std::initializer_list<const char*> whisperKeys = {
    "n_mels",    "n_text_layer", "n_text_ctx", "n_text_state", "n_vocab",      "sot",
    "eot",       "blank_id",     "translate",  "transcribe",   "sot_sequence", "is_multilingual",
    "no_speech", "no_timestamps"};
// A multilingual Whisper model also names its languages, one token for each code.
const std::initializer_list<const char*> languageKeys = {"all_language_tokens",
                                                         "all_language_codes"};

// The first regular file of `folder`, in name order, whose name passes `fits`.
fs::path firstFile(const fs::path& folder, bool (*fits)(std::string_view)) {
    std::vector<fs::path> found;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (fits(name) && entry.is_regular_file(error)) {
            found.push_back(entry.path());
        }
    }
    std::sort(found.begin(), found.end());
    return found.empty() ? fs::path() : found.front();
}

// A model's metadata with every key of `keys`; the problem named otherwise.
bool hasMetadata(const fs::path& file, std::initializer_list<const char*> keys,
                 std::string& problem) {
    const auto metadata = readOnnxMetadata(file);
    if (!metadata) {
        problem = file.string() + " is not an ONNX model";
        return false;
    }
    for (const char* key : keys) {
        if (!metadata->contains(key)) {
            problem = file.string() + " lacks the metadata key \"" + key + "\"";
            return false;
        }
    }
    return true;
}

// Whether `tokens` (one "token id" a line) holds `token`.
bool hasToken(const fs::path& tokens, std::string_view token) {
    std::ifstream in(tokens);
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with(token) && line.size() > token.size() && line[token.size()] == ' ') {
            return true;
        }
    }
    return false;
}

const char* senseVoiceLanguage(const std::string& modelName) {
    if (modelName.starts_with("en")) {
        return "en";
    }
    if (modelName.ends_with("cantonese")) {
        return "yue";
    }
    return modelName.starts_with("zh") ? "zh" : "auto";
}

}  // namespace

std::optional<NeuralModel> checkNeuralModel(const fs::path& folder, std::string& problem) {
    NeuralModel model;
    model.tokens = firstFile(folder, [](std::string_view name) {
        return name == "tokens.txt" || name.ends_with("-tokens.txt");
    });
    const fs::path encoder = firstFile(folder, [](std::string_view name) {
        return name.ends_with(".onnx") && name.find("encoder") != std::string_view::npos;
    });
    const fs::path decoder = firstFile(folder, [](std::string_view name) {
        return name.ends_with(".onnx") && name.find("decoder") != std::string_view::npos;
    });
    if (!encoder.empty() || !decoder.empty()) {
        model.kind = "Whisper";
        model.model = encoder;
        model.decoder = decoder;
        if (encoder.empty() || decoder.empty()) {
            problem = (folder / (encoder.empty() ? "*encoder*.onnx" : "*decoder*.onnx")).string() +
                      " is missing";
            return std::nullopt;
        }
    } else {
        // The quantized model is smaller and faster where a folder has both.
        model.model =
            firstFile(folder, [](std::string_view name) { return name == "model.int8.onnx"; });
        if (model.model.empty()) {
            model.model = folder / "model.onnx";
        }
        std::error_code error;
        if (!fs::is_regular_file(model.model, error)) {
            problem = model.model.string() + " is missing";
            return std::nullopt;
        }
    }
    if (model.tokens.empty()) {
        problem = (folder / "tokens.txt").string() + " is missing";
        return std::nullopt;
    }
    if (problem = sizeProblem(model.tokens, tokensLimit, "a token list"); !problem.empty()) {
        return std::nullopt;
    }
    if (model.kind == "Whisper") {
        if (!hasMetadata(model.model, whisperKeys, problem) ||
            !hasMetadata(model.decoder, {}, problem)) {
            return std::nullopt;
        }
        // The runtime ends the process when the two lists differ in length.
        const auto metadata = readOnnxMetadata(model.model);
        if (metadata->at("is_multilingual") != "0") {
            if (!hasMetadata(model.model, languageKeys, problem)) {
                return std::nullopt;
            }
            const std::string& tokens = metadata->at("all_language_tokens");
            const std::string& codes = metadata->at("all_language_codes");
            if (std::count(tokens.begin(), tokens.end(), ',') !=
                std::count(codes.begin(), codes.end(), ',')) {
                problem = model.model.string() + " has not as many language codes as tokens";
                return std::nullopt;
            }
            // Sessions ask for Chinese or English; the runtime ends the process on a language
            // the model doesn't name.
            for (const char* language : {"zh", "en"}) {
                if (("," + codes + ",").find(std::string(",") + language + ",") ==
                    std::string::npos) {
                    problem = model.model.string() + " names no language \"" + language + "\"";
                    return std::nullopt;
                }
            }
        }
        return model;
    }
    const auto metadata = readOnnxMetadata(model.model);
    if (!metadata) {
        problem = model.model.string() + " is not an ONNX model";
        return std::nullopt;
    }
    // SenseVoice tells the languages it knows; Paraformer doesn't.
    const bool senseVoice = metadata->contains("lang_zh") || metadata->contains("with_itn");
    model.kind = senseVoice ? "SenseVoice" : "Paraformer";
    if (!hasMetadata(model.model, senseVoice ? senseVoiceKeys : paraformerKeys, problem)) {
        return std::nullopt;
    }
    // Paraformer's decoder looks up the end of sentence by name and aborts without it.
    if (!senseVoice && !hasToken(model.tokens, "</s>")) {
        problem = model.tokens.string() + " lacks the token \"</s>\"";
        return std::nullopt;
    }
    return model;
}

std::unique_ptr<NeuralRecognizer> NeuralRecognizer::create(const SherpaRuntime& runtime,
                                                           const NeuralModel& model,
                                                           const std::string& language,
                                                           std::string& problem) {
    const std::string modelFile = model.model.string();
    const std::string decoderFile = model.decoder.string();
    const std::string tokensFile = model.tokens.string();
    sherpa::OfflineRecognizerConfig config{};
    config.feat_config.sample_rate = modelRate;
    config.feat_config.feature_dim = 80;
    config.model_config.tokens = tokensFile.c_str();
    config.model_config.num_threads = 2;
    config.model_config.provider = "cpu";
    config.decoding_method = "greedy_search";
    if (model.kind == "SenseVoice") {
        config.model_config.sense_voice.model = modelFile.c_str();
        config.model_config.sense_voice.language = senseVoiceLanguage(language);
        config.model_config.sense_voice.use_itn = 1;
    } else if (model.kind == "Paraformer") {
        config.model_config.paraformer.model = modelFile.c_str();
    } else {
        config.model_config.whisper.encoder = modelFile.c_str();
        config.model_config.whisper.decoder = decoderFile.c_str();
        config.model_config.whisper.language = language.starts_with("en") ? "en" : "zh";
        config.model_config.whisper.task = "transcribe";
        config.model_config.whisper.tail_paddings = -1;
    }
    const sherpa::OfflineRecognizer* recognizer = runtime.createOfflineRecognizer(&config);
    if (recognizer == nullptr) {
        problem = "sherpa-onnx refused the " + model.kind + " model " + modelFile;
        return nullptr;
    }
    return std::unique_ptr<NeuralRecognizer>(new NeuralRecognizer(runtime, recognizer, model));
}

NeuralRecognizer::~NeuralRecognizer() {
    runtime_.destroyOfflineRecognizer(recognizer_);
}

bool NeuralRecognizer::feed(const short* samples, std::size_t count) {
    count = std::min(count, longestUtterance - std::min(longestUtterance, samples_.size()));
    for (std::size_t i = 0; i < count; ++i) {
        samples_.push_back(static_cast<float>(samples[i]) / 32768.0F);
    }
    return samples_.size() < longestUtterance;
}

std::string NeuralRecognizer::finish() {
    const sherpa::OfflineStream* stream = runtime_.createOfflineStream(recognizer_);
    if (stream == nullptr) {
        return {};
    }
    runtime_.acceptWaveformOffline(stream, modelRate, samples_.data(),
                                   static_cast<int32_t>(samples_.size()));
    runtime_.decodeOfflineStream(recognizer_, stream);
    std::string text;
    if (const sherpa::OfflineRecognizerResult* result = runtime_.getOfflineStreamResult(stream)) {
        text = result->text == nullptr ? "" : result->text;
        runtime_.destroyOfflineRecognizerResult(result);
    }
    runtime_.destroyOfflineStream(stream);
    samples_.clear();
    return text;
}

std::string NeuralRecognizer::description() const {
    return model_.kind + " · " + model_.model.parent_path().string();
}

}  // namespace lumoset::msc
