// One PocketSphinx decoder: 16 kHz samples in, the words of one utterance out.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engines/speech/recognizer.h"
#include "engines/speech/speech_models.h"

struct ps_decoder_s;

namespace lumoset::msc {

// A decoder belongs to one session at a time: PocketSphinx adapts to the speaker as it goes, so a
// shared one would let one session's audio change another's result. Between sessions it is kept
// loaded, and every utterance starts from the cepstral mean a fresh decoder has. Every
// PocketSphinx call runs under one process-wide lock.
class SphinxRecognizer : public Recognizer {
  public:
    // A decoder with `model`, limited to the JSGF `grammar` when one is given. The voice
    // detector calls speech over after `endSilenceMs` of silence (0: never). Null when
    // PocketSphinx refuses the model.
    static std::unique_ptr<SphinxRecognizer> create(const ModelFiles& model,
                                                    const std::string& grammar, int endSilenceMs);
    ~SphinxRecognizer() override;
    SphinxRecognizer(const SphinxRecognizer&) = delete;
    SphinxRecognizer& operator=(const SphinxRecognizer&) = delete;

    // Decodes samples; returns whether the voice detector hears speech at their end.
    bool feed(const short* samples, std::size_t count) override;

    // Ends the utterance and returns its words in UTF-8, empty when none were heard.
    std::string finish() override;
    std::string description() const override;

  private:
    SphinxRecognizer(ps_decoder_s* decoder, std::filesystem::path model)
        : decoder_(decoder), model_(std::move(model)) {}
    ps_decoder_s* decoder_;
    std::filesystem::path model_;
    bool started_ = false;
    std::vector<float> initialMean_;  // the cepstral mean the model starts an utterance with
};

}  // namespace lumoset::msc
