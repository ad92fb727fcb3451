#include "engines/speech/neural_synthesizer.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <vector>

#include "engines/speech/model_check.h"
#include "engines/speech/msc_errors.h"

namespace lumoset::msc {

namespace fs = std::filesystem;

namespace {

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

// The checked voice model made into a voice of the runtime; null when the runtime refuses it.
const sherpa::OfflineTts* loadVoice(const SherpaRuntime& runtime, const VoiceModel& voice) {
    sherpa::TtsConfig config{};
    if (voice.kind == "Matcha") {
        config.model.matcha.acoustic_model = voice.model.c_str();
        config.model.matcha.vocoder = voice.vocoder.c_str();
        config.model.matcha.tokens = voice.tokens.c_str();
        config.model.matcha.lexicon = voice.lexicon.c_str();
        config.model.matcha.data_dir = voice.dataDir.c_str();
        config.model.matcha.noise_scale = 0.667F;
        config.model.matcha.length_scale = 1.0F;
    } else {
        config.model.vits.model = voice.model.c_str();
        config.model.vits.tokens = voice.tokens.c_str();
        config.model.vits.lexicon = voice.lexicon.c_str();
        config.model.vits.noise_scale = 0.667F;
        config.model.vits.noise_scale_w = 0.8F;
        config.model.vits.length_scale = 1.0F;
    }
    config.model.num_threads = 2;
    config.model.provider = "cpu";
    config.rule_fsts = voice.ruleFsts.c_str();
    config.rule_fars = voice.ruleFars.c_str();
    config.max_num_sentences = 1;
    config.silence_scale = 0.2F;
    return runtime.createOfflineTts(&config);
}

// Level 0..100 onto a factor of 1/2..2, 50 giving 1.
double levelFactor(int level) {
    return std::pow(2.0, (level - 50) / 50.0);
}

// The voice model of `folder` once it is whole and the runtime has loaded it in a process of
// its own; otherwise nothing, with the code and the reason.
std::optional<VoiceModel> usableVoice(const fs::path& folder, const SherpaRuntime*& runtime,
                                      int& error, std::string& problem) {
    std::optional<VoiceModel> voice = checkVoiceModel(folder, problem);
    error = MSC_ERROR_NO_MODEL;
    if (!voice) {
        problem = "no usable voice model: " + problem;
        return std::nullopt;
    }
    runtime = sherpaRuntime(problem);
    if (runtime == nullptr) {
        error = MSC_ERROR_ENGINE;
        problem = "the voice model can't be used: " + problem;
        return std::nullopt;
    }
    if (std::string refused = modelLoadProblem(*runtime, ModelUse::voice, folder, "");
        !refused.empty()) {
        problem = "no usable voice model: " + refused;
        return std::nullopt;
    }
    return voice;
}

}  // namespace

std::string voiceModelProblem(const SynthesisSettings& settings) {
    const std::optional<fs::path> folder = voiceModelFolder(settings);
    if (!folder) {
        return {};
    }
    const SherpaRuntime* runtime = nullptr;
    int error = MSC_OK;
    std::string problem;
    return usableVoice(*folder, runtime, error, problem) ? std::string() : problem;
}

int synthesizeNeuralSpeech(const fs::path& folder, const SynthesisSettings& settings,
                           const std::string& utf8, std::string& audio) {
    const SherpaRuntime* runtime = nullptr;
    int error = MSC_OK;
    std::string problem;
    const std::optional<VoiceModel> voice = usableVoice(folder, runtime, error, problem);
    if (!voice) {
        reportOnce(problem);
        return error;
    }
    return speakWithVoiceModel(*runtime, *voice, settings, utf8, audio);
}

int speakWithVoiceModel(const SherpaRuntime& runtime, const VoiceModel& voice,
                        const SynthesisSettings& settings, const std::string& utf8,
                        std::string& audio) {
    std::lock_guard lock(voicesMutex);
    LoadedVoice& loaded = loadedVoices[voice.model];
    if (loaded.tts == nullptr) {
        loaded.tts = loadVoice(runtime, voice);
        if (loaded.tts == nullptr) {
            loadedVoices.erase(voice.model);
            reportOnce("sherpa-onnx refused the " + voice.kind + " voice model " + voice.model);
            return MSC_ERROR_NO_MODEL;
        }
        loaded.speakers = std::max(1, runtime.offlineTtsNumSpeakers(loaded.tts));
    }
    const int speaker = loaded.speakers > 1 ? speakerOf(voice, settings.voiceName) : 0;
    // Pitch is moved by speaking longer and playing faster (or the reverse): the speech is made
    // `shift` times as long and resampled as if its rate were `shift` times higher.
    const int semitones = (settings.pitch - 50) * 6 / 50 +
                          (loaded.speakers > 1 ? 0 : ownSemitones(settings.voiceName));
    const double shift = std::pow(2.0, semitones / 12.0);
    const double speed = levelFactor(settings.speedLevel) / shift;
    const sherpa::GeneratedAudio* generated =
        runtime.offlineTtsGenerate(loaded.tts, utf8.c_str(), speaker, static_cast<float>(speed));
    if (generated == nullptr) {
        return MSC_ERROR_ENGINE;
    }
    // Volume as eSpeak NG's amplitude has it: 0 silent, 50 as made, 100 half as loud again.
    const int volume = settings.volumeLevel;
    const double gain = volume <= 50 ? volume / 50.0 : 1.0 + (volume - 50) / 100.0;
    std::vector<float> samples(generated->samples, generated->samples + generated->n);
    const double rate = generated->sample_rate * shift;
    runtime.destroyOfflineTtsGeneratedAudio(generated);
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
