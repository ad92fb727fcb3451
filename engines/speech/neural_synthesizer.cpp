#include "engines/speech/neural_synthesizer.h"

#include <soxr.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string_view>
#include <vector>

#include "engines/speech/msc_errors.h"
#include "engines/speech/onnx_metadata.h"
#include "engines/speech/sherpa_runtime.h"
#include "engines/speech/speech_models.h"

namespace lumoset::msc {

namespace fs = std::filesystem;

namespace {

struct MandarinVoice {
    std::string_view name;
    int semitones;  // its own pitch when a single-speaker model speaks for every voice
};

// Female names first, then male, so that a model whose speakers alternate or group by sex
// gives the voices distinct speakers of every kind it has.
constexpr std::array<MandarinVoice, 13> mandarinVoices{{
    {"xiaoyan", 0},
    {"yanping", 1},
    {"jinger", 2},
    {"xiaomeng", 3},
    {"babyxu", 4},
    {"nannan", 5},
    {"xiaorong", 6},
    {"xiaolin", -1},
    {"xiaoqian", -2},
    {"xiaofeng", -7},
    {"xiaokun", -8},
    {"xiaoqiang", -9},
    {"donaldduck", -4},
}};

const MandarinVoice* mandarinVoice(const std::string& name) {
    auto found = std::find_if(mandarinVoices.begin(), mandarinVoices.end(),
                              [&](const MandarinVoice& v) { return v.name == name; });
    return found == mandarinVoices.end() ? nullptr : &*found;
}

struct VoiceModel {
    std::string model, tokens, lexicon, ruleFsts, ruleFars;
};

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
        list += (list.empty() ? "" : ",") + file.string();
    }
    return list;
}

// The files of the voice model in `folder`, checked as the runtime would need them.
std::optional<VoiceModel> checkVoiceModel(const fs::path& folder, std::string& problem) {
    VoiceModel voice;
    const std::vector<fs::path> models = filesEndingIn(folder, ".onnx");
    voice.model = models.empty() ? (folder / "model.onnx").string() : models.front().string();
    for (const fs::path& model : models) {
        if (model.filename() == "model.onnx") {
            voice.model = model.string();
        }
    }
    std::error_code error;
    // The runtime skips every word it can't find in a lexicon it lacks and speaks silence.
    for (const char* needed : {"tokens.txt", "lexicon.txt"}) {
        if (!fs::is_regular_file(folder / needed, error)) {
            problem = (folder / needed).string() + " is missing";
            return std::nullopt;
        }
    }
    voice.tokens = (folder / "tokens.txt").string();
    voice.lexicon = (folder / "lexicon.txt").string();
    const auto metadata = readOnnxMetadata(voice.model);
    if (!metadata) {
        problem = voice.model + " is not an ONNX model";
        return std::nullopt;
    }
    for (const char* key : {"sample_rate", "n_speakers", "language", "comment"}) {
        auto found = metadata->find(key);
        if (found == metadata->end() || found->second.empty()) {
            problem = voice.model + " lacks the metadata key \"" + key + "\"";
            return std::nullopt;
        }
    }
    voice.ruleFsts = joined(filesEndingIn(folder, ".fst"));
    voice.ruleFars = joined(filesEndingIn(folder, ".far"));
    return voice;
}

struct LoadedVoice {
    const sherpa::OfflineTts* tts = nullptr;
    int speakers = 1;
};

// Voice models stay loaded once made, until the process ends: loading a real one takes a good
// part of a second, and a text is spoken a sentence at a time. The map is never destroyed, so
// no voice is freed while the runtime may be going away. The runtime's voices are not known to
// be thread-safe, so one lock serialises their use.
std::mutex voicesMutex;
auto& loadedVoices = *new std::map<std::string, LoadedVoice>;

// Level 0..100 onto a factor of 1/2..2, 50 giving 1.
double levelFactor(int level) {
    return std::pow(2.0, (level - 50) / 50.0);
}

}  // namespace

std::optional<fs::path> voiceModelFolder(const SynthesisSettings& settings) {
    const char* models = std::getenv(modelsVariable);
    if (models == nullptr || *models == '\0' || mandarinVoice(settings.voiceName) == nullptr) {
        return std::nullopt;
    }
    std::vector<fs::path> folders;
    std::error_code error;
    for (const fs::directory_entry& entry :
         fs::directory_iterator(fs::path(models) / "tts", error)) {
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

int synthesizeNeuralSpeech(const fs::path& folder, const SynthesisSettings& settings,
                           const std::string& utf8, std::string& audio) {
    std::string problem;
    const std::optional<VoiceModel> voice = checkVoiceModel(folder, problem);
    if (!voice) {
        std::fprintf(stderr, "libmsc: no usable voice model: %s\n", problem.c_str());
        return MSC_ERROR_NO_MODEL;
    }
    const SherpaRuntime* runtime = sherpaRuntime(problem);
    if (runtime == nullptr) {
        std::fprintf(stderr, "libmsc: the voice model can't be used: %s\n", problem.c_str());
        return MSC_ERROR_ENGINE;
    }
    std::lock_guard lock(voicesMutex);
    LoadedVoice& loaded = loadedVoices[voice->model];
    if (loaded.tts == nullptr) {
        sherpa::TtsConfig config{};
        config.model.vits.model = voice->model.c_str();
        config.model.vits.tokens = voice->tokens.c_str();
        config.model.vits.lexicon = voice->lexicon.c_str();
        config.model.vits.noise_scale = 0.667F;
        config.model.vits.noise_scale_w = 0.8F;
        config.model.vits.length_scale = 1.0F;
        config.model.num_threads = 2;
        config.model.provider = "cpu";
        config.rule_fsts = voice->ruleFsts.c_str();
        config.rule_fars = voice->ruleFars.c_str();
        config.max_num_sentences = 1;
        config.silence_scale = 0.2F;
        loaded.tts = runtime->createOfflineTts(&config);
        if (loaded.tts == nullptr) {
            loadedVoices.erase(voice->model);
            std::fprintf(stderr, "libmsc: sherpa-onnx refused the voice model %s\n",
                         voice->model.c_str());
            return MSC_ERROR_NO_MODEL;
        }
        loaded.speakers = std::max(1, runtime->offlineTtsNumSpeakers(loaded.tts));
    }
    const MandarinVoice* mandarin = mandarinVoice(settings.voiceName);
    const auto index = static_cast<int>(mandarin - mandarinVoices.data());
    const int speaker = loaded.speakers > 1 ? index % loaded.speakers : 0;
    // Pitch is moved by speaking longer and playing faster (or the reverse): the speech is made
    // `shift` times as long and resampled as if its rate were `shift` times higher.
    const int semitones =
        (settings.pitch - 50) * 6 / 50 + (loaded.speakers > 1 ? 0 : mandarin->semitones);
    const double shift = std::pow(2.0, semitones / 12.0);
    const double speed = levelFactor(settings.speedLevel) / shift;
    const sherpa::GeneratedAudio* generated =
        runtime->offlineTtsGenerate(loaded.tts, utf8.c_str(), speaker, static_cast<float>(speed));
    if (generated == nullptr) {
        return MSC_ERROR_ENGINE;
    }
    // Volume as eSpeak NG's amplitude has it: 0 silent, 50 as made, 100 half as loud again.
    const int volume = settings.volumeLevel;
    const double gain = volume <= 50 ? volume / 50.0 : 1.0 + (volume - 50) / 100.0;
    std::vector<float> samples(generated->samples, generated->samples + generated->n);
    const double rate = generated->sample_rate * shift;
    runtime->destroyOfflineTtsGeneratedAudio(generated);
    for (float& sample : samples) {
        sample = std::clamp(static_cast<float>(sample * gain), -1.0F, 1.0F);
    }
    std::vector<short> output(
        static_cast<std::size_t>(samples.size() * settings.sampleRate / rate) + 64);
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_INT16_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    std::size_t produced = 0;
    if (soxr_oneshot(rate, settings.sampleRate, 1, samples.data(), samples.size(), nullptr,
                     output.data(), output.size(), &produced, &io, &quality, nullptr) != nullptr) {
        return MSC_ERROR_ENGINE;
    }
    audio.append(reinterpret_cast<const char*>(output.data()), produced * sizeof(short));
    return MSC_OK;
}

}  // namespace lumoset::msc
