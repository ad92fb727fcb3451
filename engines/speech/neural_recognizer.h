// A sherpa-onnx offline recognizer: SenseVoice, Paraformer or Whisper, told apart by the files
// of the model folder and the model's metadata.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engines/speech/recognizer.h"
#include "engines/speech/sherpa_runtime.h"

namespace lumoset::msc {

struct NeuralModel {
    std::string kind;               // "SenseVoice", "Paraformer" or "Whisper"
    std::filesystem::path model;    // the model, or Whisper's encoder
    std::filesystem::path decoder;  // Whisper only
    std::filesystem::path tokens;
};

// The model in `folder` once every file is there and every model carries the metadata the
// runtime needs (the runtime ends the process on a missing key rather than failing); otherwise
// nothing, with the missing file or key in `problem`.
std::optional<NeuralModel> checkNeuralModel(const std::filesystem::path& folder,
                                            std::string& problem);

class NeuralRecognizer : public Recognizer {
  public:
    // A recognizer for the checked `model`; `language` is the session's model name ("zh_cn",
    // "en_us", "zh_cn-cantonese", ...). Null, with the reason in `problem`, when the runtime is
    // missing or refuses the model.
    static std::unique_ptr<NeuralRecognizer> create(const SherpaRuntime& runtime,
                                                    const NeuralModel& model,
                                                    const std::string& language,
                                                    std::string& problem);
    ~NeuralRecognizer() override;
    NeuralRecognizer(const NeuralRecognizer&) = delete;
    NeuralRecognizer& operator=(const NeuralRecognizer&) = delete;

    // Keeps the samples: the model hears the utterance whole, once it has ended. An utterance
    // ends after a minute (the speech is over as far as the session is concerned), so that a long
    // recording is not held, nor given to the model, whole.
    bool feed(const short* samples, std::size_t count) override;
    std::string finish() override;
    std::string description() const override;

  private:
    NeuralRecognizer(const SherpaRuntime& runtime, const sherpa::OfflineRecognizer* recognizer,
                     NeuralModel model)
        : runtime_(runtime), recognizer_(recognizer), model_(std::move(model)) {}
    const SherpaRuntime& runtime_;
    const sherpa::OfflineRecognizer* recognizer_;
    NeuralModel model_;
    std::vector<float> samples_;
};

}  // namespace lumoset::msc
