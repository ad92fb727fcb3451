#include "engines/speech/voice_model.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string_view>
#include <vector>

#include "engines/speech/model_check.h"
#include "engines/speech/onnx_metadata.h"
#include "engines/speech/parameters.h"
#include "engines/speech/speech_models.h"
#include "engines/speech/voices.h"

namespace lumoset::msc {

namespace fs = std::filesystem;

namespace {

// The voice `name` when a neural Mandarin model speaks it; null otherwise.
const SynthesisVoice* mandarinVoice(std::string_view name) {
    auto found = std::find_if(neuralVoices.begin(), neuralVoices.end(),
                              [&](const SynthesisVoice* v) { return v->name == name; });
    return found == neuralVoices.end() ? nullptr : *found;
}

std::vector<fs::path> filesEndingIn(const fs::path& folder, std::string_view ending) {
    std::vector<fs::path> files;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        if (entry.path().filename().string().ends_with(ending) && entry.is_regular_file(error)) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string joined(const std::vector<fs::path>& files) {
    std::string list;
    for (const fs::path& file : files) {
        if (!list.empty()) {
            list += ',';
        }
        list += file.string();
    }
    return list;
}

using Metadata = std::map<std::string, std::string>;

std::string valueOf(const Metadata& metadata, const std::string& key) {
    auto found = metadata.find(key);
    return found == metadata.end() ? std::string() : found->second;
}

// The first of `keys` that `metadata` lacks or leaves empty; none when it has them all.
const char* missingKey(const Metadata& metadata, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        if (valueOf(metadata, key).empty()) {
            return key;
        }
    }
    return nullptr;
}

// The runtime makes a vocoder of these types only; any other leaves it without one, and the
// first sentence would crash it.
bool knownVocoderType(const std::string& type) {
    return type == "hifigan" || type == "vocos" || type == "matcha-tts vocos";
}

bool namedLikeVocoder(const fs::path& file) {
    const std::string name = asciiLowerCopy(file.filename().string());
    return name.find("vocos") != std::string::npos || name.find("hifigan") != std::string::npos ||
           name.find("vocoder") != std::string::npos;
}

// speakers.txt: one speaker a line, its id and "female" or "male" (or "f", "m", "女", "男");
// what follows on the line, and lines that say neither, are passed over; "#" starts a comment.
std::map<int, char> readSexes(const fs::path& file) {
    std::map<int, char> sexes;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string id;
        std::string sex;
        if (!(words >> id >> sex) || id.empty() || id.size() > 6 ||
            !std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            continue;
        }
        sex = asciiLowerCopy(sex);
        if (sex == "female" || sex == "f" || sex == "女") {
            sexes[std::stoi(id)] = 'f';
        } else if (sex == "male" || sex == "m" || sex == "男") {
            sexes[std::stoi(id)] = 'm';
        }
    }
    return sexes;
}

int speakerCount(const Metadata& metadata) {
    const std::string count = valueOf(metadata, "n_speakers");
    const long value = std::strtol(count.c_str(), nullptr, 10);
    return value > 1 && value < 100000 ? static_cast<int>(value) : 1;
}

bool checkMatcha(VoiceModel& voice, const Metadata& metadata, std::string& problem) {
    if (voice.vocoder.empty()) {
        problem = voice.folder.string() + " has no vocoder for its Matcha model " + voice.model +
                  " (vocos-22khz-univ.onnx or hifigan_v2.onnx)";
        return false;
    }
    const auto vocoder = readOnnxMetadata(voice.vocoder);
    if (!vocoder) {
        problem = voice.vocoder + " is not an ONNX model";
        return false;
    }
    if (!knownVocoderType(valueOf(*vocoder, "model_type"))) {
        problem = voice.vocoder + " lacks the metadata key \"model_type\" of a vocoder";
        return false;
    }
    if (const char* key =
            missingKey(metadata, {"sample_rate", "n_speakers", "use_eos_bos", "pad_id"})) {
        problem = voice.model + " lacks the metadata key \"" + key + "\"";
        return false;
    }
    // Chinese models read characters through the lexicon; the others phonemize with eSpeak NG's
    // data, which then has to be in the folder. A model of neither kind ends the runtime.
    if (valueOf(metadata, "jieba") == "1") {
        return true;
    }
    if (valueOf(metadata, "has_espeak") != "1" && valueOf(metadata, "voice") != "zh en-us") {
        problem = voice.model + " lacks the metadata key \"jieba\"";
        return false;
    }
    std::error_code error;
    if (!fs::is_directory(voice.folder / "espeak-ng-data", error)) {
        problem = (voice.folder / "espeak-ng-data").string() + " is missing";
        return false;
    }
    voice.dataDir = (voice.folder / "espeak-ng-data").string();
    return true;
}

}  // namespace

std::optional<fs::path> voiceModelFolder(const SynthesisSettings& settings) {
    const fs::path& models = settings.modelsFolder;
    if (models.empty() || mandarinVoice(settings.voiceName) == nullptr) {
        return std::nullopt;
    }
    std::vector<fs::path> folders;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(models / "tts", error)) {
        if (entry.is_directory(error) && !filesEndingIn(entry.path(), ".onnx").empty()) {
            folders.push_back(entry.path());
        }
    }
    std::sort(folders.begin(), folders.end());
    if (folders.empty()) {
        return std::nullopt;
    }
    return folders.front();
}

std::optional<VoiceModel> checkVoiceModel(const fs::path& folder, std::string& problem) {
    VoiceModel voice;
    voice.folder = folder;
    // Each model file is read for its metadata: a vocoder says what it is.
    std::vector<fs::path> models;
    for (const fs::path& file : filesEndingIn(folder, ".onnx")) {
        const auto metadata = readOnnxMetadata(file);
        if (!metadata) {
            problem = file.string() + " is not an ONNX model";
            return std::nullopt;
        }
        if (knownVocoderType(valueOf(*metadata, "model_type")) || namedLikeVocoder(file)) {
            voice.vocoder = voice.vocoder.empty() ? file.string() : voice.vocoder;
        } else {
            models.push_back(file);
        }
    }
    voice.model = models.empty() ? (folder / "model.onnx").string() : models.front().string();
    for (const fs::path& model : models) {
        if (model.filename() == "model.onnx") {
            voice.model = model.string();
        }
    }
    const auto metadata = readOnnxMetadata(voice.model);
    if (!metadata) {
        problem = voice.model + " is missing";
        return std::nullopt;
    }
    const bool matcha = !voice.vocoder.empty() ||
                        valueOf(*metadata, "model_type").find("matcha") != std::string::npos;
    voice.kind = matcha ? "Matcha" : "VITS";
    // The runtime skips every word it can't find in a lexicon it lacks and speaks silence, or,
    // for a Chinese Matcha model, ends.
    const bool needsLexicon = !matcha || valueOf(*metadata, "jieba") == "1";
    std::error_code error;
    for (const char* needed : {"tokens.txt", "lexicon.txt"}) {
        if ((needed[0] == 't' || needsLexicon) && !fs::is_regular_file(folder / needed, error)) {
            problem = (folder / needed).string() + " is missing";
            return std::nullopt;
        }
    }
    voice.tokens = (folder / "tokens.txt").string();
    voice.lexicon = needsLexicon ? (folder / "lexicon.txt").string() : std::string();
    problem = sizeProblem(voice.tokens, tokensLimit, "a token list");
    if (problem.empty() && needsLexicon) {
        problem = sizeProblem(voice.lexicon, lexiconLimit, "a lexicon");
    }
    if (!problem.empty()) {
        return std::nullopt;
    }
    if (matcha) {
        if (!checkMatcha(voice, *metadata, problem)) {
            return std::nullopt;
        }
    } else if (const char* key =
                   missingKey(*metadata, {"sample_rate", "n_speakers", "language", "comment"})) {
        problem = voice.model + " lacks the metadata key \"" + key + "\"";
        return std::nullopt;
    } else if (valueOf(*metadata, "comment").find("melo") != std::string::npos &&
               std::strtol(valueOf(*metadata, "version").c_str(), nullptr, 10) < 2) {
        // The runtime ends the process on the MeloTTS models published before version 2.
        problem = voice.model + " is a MeloTTS model older than version 2";
        return std::nullopt;
    }
    voice.speakers = speakerCount(*metadata);
    voice.sexes = readSexes(folder / "speakers.txt");
    voice.ruleFsts = joined(filesEndingIn(folder, ".fst"));
    voice.ruleFars = joined(filesEndingIn(folder, ".far"));
    return voice;
}

int speakerOf(const VoiceModel& voice, const std::string& voiceName) {
    const SynthesisVoice* mandarin = mandarinVoice(voiceName);
    if (mandarin == nullptr || voice.speakers <= 1) {
        return 0;
    }
    const int place = mandarin->neuralTurn;
    std::vector<int> female;
    std::vector<int> male;
    for (const auto& [speaker, sex] : voice.sexes) {
        if (speaker < voice.speakers) {
            (sex == 'f' ? female : male).push_back(speaker);
        }
    }
    if (female.empty() && male.empty()) {
        return place % voice.speakers;
    }
    // The n-th voice of a sex takes the n-th speaker of that sex, over again when it runs out.
    std::set<int> taken;
    int leftOverTurn = 0;
    int femaleTurn = 0;
    int maleTurn = 0;
    for (const SynthesisVoice* each : neuralVoices) {
        const std::vector<int>& speakers = each->sex == 'f' ? female : male;
        int& turn = each->sex == 'f' ? femaleTurn : maleTurn;
        if (each->sex != 0 && !speakers.empty()) {
            const int speaker = speakers[static_cast<std::size_t>(turn++) % speakers.size()];
            taken.insert(speaker);
            if (each == mandarin) {
                return speaker;
            }
        }
    }
    // The child and cartoon voices, and a sex the model has no speaker of, take the speakers
    // no voice took, in turn.
    std::vector<int> leftOver;
    for (int speaker = 0; speaker < voice.speakers; ++speaker) {
        if (!taken.contains(speaker)) {
            leftOver.push_back(speaker);
        }
    }
    for (const SynthesisVoice* each : neuralVoices) {
        const bool served = each->sex == 'f' ? !female.empty() : each->sex == 'm' && !male.empty();
        if (!served) {
            if (each == mandarin) {
                return leftOver.empty()
                           ? place % voice.speakers
                           : leftOver[static_cast<std::size_t>(leftOverTurn) % leftOver.size()];
            }
            ++leftOverTurn;
        }
    }
    return place % voice.speakers;
}

int ownSemitones(const std::string& voiceName) {
    const SynthesisVoice* mandarin = mandarinVoice(voiceName);
    return mandarin == nullptr ? 0 : mandarin->semitones;
}

std::string synthesisEngineName(const SynthesisSettings& settings) {
    const std::optional<fs::path> folder = voiceModelFolder(settings);
    if (!folder) {
        return "eSpeak NG · " + settings.voice;
    }
    std::string problem;
    const std::optional<VoiceModel> voice = checkVoiceModel(*folder, problem);
    const std::string name = folder->filename().string();
    if (!voice) {
        return "sherpa-onnx · " + name + " (unusable)";
    }
    return voice->kind + " · " + name +
           (voice->speakers > 1
                ? ", speaker " + std::to_string(speakerOf(*voice, settings.voiceName))
                : std::string());
}

}  // namespace lumoset::msc
